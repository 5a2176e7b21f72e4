#pragma once

#include <nyDraw/drawingpenstatus.h>

#include <QString>

class LogicalShape;

// The one place that turns a drawing tool or a stored type id into a new shape.
class ShapeFactory
{
public:
    static ShapeFactory &getInstance();

    // A new shape owned by the caller; never null: a tool that draws nothing
    // of its own gets a free-hand stroke.
    LogicalShape *newShape(const QString &userId, const QString &shapeId, DrawingPenStatus status) const;
    // Whether the id is one that a shape reports as its type (a stored record's
    // type must be one of these).
    static bool isShapeType(int id);

private:
    ShapeFactory() = default;
    ShapeFactory(const ShapeFactory &) = delete;
    ShapeFactory &operator=(const ShapeFactory &) = delete;
};
