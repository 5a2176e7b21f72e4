#pragma once

#include <nyDraw/shapetype.h>

// The drawing panel's current tool. Besides the tools below, every ShapeType
// id is a tool that draws that shape.
enum DrawingPenStatus : int {
    PenStatusNone = 0, // locks a participant out of drawing
    PenStatusSelect = 1,
    PenStatusDeleteUnderPointer = 16,
    PenStatusEraser = 17,
    PenStatusAreaEraser = 18,
};
