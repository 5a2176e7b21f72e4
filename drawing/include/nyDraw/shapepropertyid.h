#pragma once

// Properties that a live property change may carry, with the value kind each takes.
enum ShapePropertyId : int {
    PropertyPenWidth = 0, // a number
    PropertyPenColor = 1, // QColor
    PropertyTransform = 3, // QTransform
    PropertyText = 4, // QString
    PropertyTextColor = 7, // QColor
};
