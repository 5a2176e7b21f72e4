#pragma once

// Type ids of the shapes. They double as the drawing tools' values, and they
// travel in every stored shape and drawing payload, so they never change.
enum ShapeType : int {
    ShapeTypeLine = 0x111,
    ShapeTypeDottedLine = 0x112,
    ShapeTypeLines = 0x120,
    ShapeTypePolyline = 0x121,
    ShapeTypeBezier = 0x122,
    ShapeTypeHighLighter = 0x123,
    ShapeTypeRectangle = 0x130,
    ShapeTypeSquare = 0x131,
    ShapeTypeText = 0x132,
    ShapeTypeRhombus = 0x133,
    ShapeTypeRegularHexagon = 0x134,
    ShapeTypeParallelogram = 0x135,
    ShapeTypeAxis = 0x136,
    ShapeTypeFullAxis = 0x137,
    ShapeTypeEllipse = 0x140,
    ShapeTypeCircle = 0x141,
    ShapeTypeTriangle = 0x150,
    ShapeTypeEqualTriangle = 0x151,
    ShapeTypeImage = 0x160,
    ShapeTypePressureLines = 0x200,
    ShapeTypePressureLinesBezier = 0x201,
    ShapeTypeHandWriting = 0x202,
};
