#include <nyDraw/shapeoperatecontroller.h>

// Out of line so that a client's derived controller links against the library's bodies.
ShapeOperateController::ShapeOperateController() = default;
ShapeOperateController::~ShapeOperateController() = default;

bool ShapeOperateController::canDraw(LogicalShape *)
{
    return true;
}

bool ShapeOperateController::canEdit(LogicalShape *)
{
    return true;
}

bool ShapeOperateController::canOperate(LogicalShape *)
{
    return true;
}

bool ShapeOperateController::canAdd(LogicalShape *)
{
    return true;
}

bool ShapeOperateController::canDelete(LogicalShape *)
{
    return true;
}
