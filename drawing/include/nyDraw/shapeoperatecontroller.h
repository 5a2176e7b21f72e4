#pragma once

#include <nyDraw/nydraw_export.h>

class LogicalShape;

// The client's say on what the local user may do with a shape. Everything is
// allowed unless a derived controller answers otherwise.
class NYDRAW_EXPORT ShapeOperateController
{
public:
    ShapeOperateController();
    virtual ~ShapeOperateController();

    virtual bool canDraw(LogicalShape *shape);
    virtual bool canEdit(LogicalShape *shape);
    virtual bool canOperate(LogicalShape *shape);
    virtual bool canAdd(LogicalShape *shape);
    virtual bool canDelete(LogicalShape *shape);
};
