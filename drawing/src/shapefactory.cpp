/*
 * Turns a drawing tool value or a type id into a freshly allocated shape, and answers which ids
 * count as shape types. Both answers come from fixed switches with no registry and no stored
 * state, so a new shape type needs an entry in each. The two lists are not equal: selecting,
 * erasing and the two ellipse aliases have cases in newShape but no entry in isShapeType.
 */
#include "shapefactory.h"

#include "shapeaxis.h"
#include "shapebezier.h"
#include "shapecircle.h"
#include "shapedottedline.h"
#include "shapeellipse.h"
#include "shapeequaltriangle.h"
#include "shapefullaxis.h"
#include "shapehandwriting.h"
#include "shapehighlighter.h"
#include "shapeimage.h"
#include "shapeline.h"
#include "shapelines.h"
#include "shapeparallelogram.h"
#include "shapepolyline.h"
#include "shapepressurelines.h"
#include "shapepressurelinesbezier.h"
#include "shaperectangle.h"
#include "shaperegionselector.h"
#include "shaperegularhexagon.h"
#include "shaperhombus.h"
#include "shapesquare.h"
#include "shapetext.h"
#include "shapetriangle.h"

namespace {
// Tool values that draw an ellipse as well.
const int ellipseAlias1 = 322;
const int ellipseAlias2 = 323;
} // namespace

ShapeFactory &ShapeFactory::getInstance()
{
    // Built on the first call and shared from then on; C++ guarantees that this happens once even
    // when threads race to it.
    static ShapeFactory instance;
    return instance;
}

LogicalShape *ShapeFactory::newShape(const QString &userId, const QString &shapeId, DrawingPenStatus status) const
{
    // Switching on int lets tool values, shape types and the two plain constants stand as labels
    // side by side.
    switch (int(status)) {
    case PenStatusSelect:
    case PenStatusAreaEraser:
        return new ShapeRegionSelector(userId, shapeId);
    // Eraser strokes and polylines share one class, so a change to ShapePolyline reaches both.
    case PenStatusEraser:
    case ShapeTypePolyline:
        return new ShapePolyline(userId, shapeId);
    case ShapeTypeLine:
        return new ShapeLine(userId, shapeId);
    case ShapeTypeDottedLine:
        return new ShapeDottedLine(userId, shapeId);
    case ShapeTypeBezier:
        return new ShapeBezier(userId, shapeId);
    case ShapeTypeHighLighter:
        return new ShapeHighLighter(userId, shapeId);
    case ShapeTypeRectangle:
        return new ShapeRectangle(userId, shapeId);
    case ShapeTypeSquare:
        return new ShapeSquare(userId, shapeId);
    case ShapeTypeText:
        return new ShapeText(userId, shapeId);
    case ShapeTypeRhombus:
        return new ShapeRhombus(userId, shapeId);
    case ShapeTypeRegularHexagon:
        return new ShapeRegularHexagon(userId, shapeId);
    case ShapeTypeParallelogram:
        return new ShapeParallelogram(userId, shapeId);
    case ShapeTypeAxis:
        return new ShapeAxis(userId, shapeId);
    case ShapeTypeFullAxis:
        return new ShapeFullAxis(userId, shapeId);
    case ShapeTypeEllipse:
    case ellipseAlias1:
    case ellipseAlias2:
        return new ShapeEllipse(userId, shapeId);
    case ShapeTypeCircle:
        return new ShapeCircle(userId, shapeId);
    case ShapeTypeTriangle:
        return new ShapeTriangle(userId, shapeId);
    case ShapeTypeEqualTriangle:
        return new ShapeEqualTriangle(userId, shapeId);
    case ShapeTypeImage:
        return new ShapeImage(userId, shapeId);
    case ShapeTypePressureLines:
        return new ShapePressureLines(userId, shapeId);
    case ShapeTypePressureLinesBezier:
        return new ShapePressureLinesBezier(userId, shapeId);
    case ShapeTypeHandWriting:
        return new ShapeHandWriting(userId, shapeId);
    // ShapeTypeLines has no case of its own and lands here together with unknown values. The
    // result therefore never shows that an id was bad; a caller who has to reject one must ask
    // isShapeType first.
    default:
        return new ShapeLines(userId, shapeId);
    }
}

bool ShapeFactory::isShapeType(int id)
{
    // Kept in step with newShape by hand. A type added only there is refused here, and one added
    // only here is built as ShapeLines.
    switch (id) {
    case ShapeTypeLine:
    case ShapeTypeDottedLine:
    case ShapeTypeLines:
    case ShapeTypePolyline:
    case ShapeTypeBezier:
    case ShapeTypeHighLighter:
    case ShapeTypeRectangle:
    case ShapeTypeSquare:
    case ShapeTypeText:
    case ShapeTypeRhombus:
    case ShapeTypeRegularHexagon:
    case ShapeTypeParallelogram:
    case ShapeTypeAxis:
    case ShapeTypeFullAxis:
    case ShapeTypeEllipse:
    case ShapeTypeCircle:
    case ShapeTypeTriangle:
    case ShapeTypeEqualTriangle:
    case ShapeTypeImage:
    case ShapeTypePressureLines:
    case ShapeTypePressureLinesBezier:
    case ShapeTypeHandWriting:
        return true;
    default:
        return false;
    }
}
