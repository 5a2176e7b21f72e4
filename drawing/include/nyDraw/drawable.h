#pragma once

#include <nyDraw/nydraw_export.h>

class PointData;

// Receiver of the drawing calls while a stroke is drawn.
class NYDRAW_EXPORT Drawable
{
public:
    virtual ~Drawable() = default;

    virtual void drawingStart(PointData &point) = 0;
    virtual void drawingMove(PointData &point) = 0;
    virtual void drawingEnd(PointData &point) = 0;
};
