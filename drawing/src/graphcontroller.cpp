#include <nyDraw/graphcontroller.h>

GraphController::GraphController() = default;
GraphController::GraphController(const GraphController &other) = default;
GraphController::GraphController(GraphController &&other) noexcept = default;
GraphController &GraphController::operator=(const GraphController &other) = default;
GraphController &GraphController::operator=(GraphController &&other) noexcept = default;
GraphController::~GraphController() = default;

void GraphController::changed()
{
    onControlling(m_matrix);
}

void GraphController::setMarix(QMatrix m)
{
    m_matrix = m;
    changed();
}

QMatrix GraphController::matrix() const
{
    return m_matrix;
}

void GraphController::translate(float dx, float dy)
{
    m_matrix.translate(double(dx), double(dy));
    changed();
}

void GraphController::scale(float cx, float cy, float sx, float sy)
{
    m_matrix.translate(double(cx), double(cy));
    m_matrix.scale(double(sx), double(sy));
    m_matrix.translate(-double(cx), -double(cy));
    changed();
}

void GraphController::scale(float sx, float sy)
{
    const QPointF centre = bounding().center();
    scale(float(centre.x()), float(centre.y()), sx, sy);
}

void GraphController::rotate(float cx, float cy, float angle)
{
    m_matrix.translate(double(cx), double(cy));
    m_matrix.rotate(double(angle));
    m_matrix.translate(-double(cx), -double(cy));
    changed();
}

void GraphController::rotate(float angle)
{
    const QPointF centre = bounding().center();
    rotate(float(centre.x()), float(centre.y()), angle);
}

void GraphController::resetController()
{
    m_matrix.reset();
    changed();
}

void GraphController::setControlBox(QRectF box)
{
    m_controlBox = box;
}

void GraphController::setControlBox(float x, float y, float width, float height)
{
    m_controlBox = QRectF(double(x), double(y), double(width), double(height));
}

void GraphController::resetControlBox()
{
    m_controlBox = QRectF();
}

QRectF GraphController::controlBox() const
{
    return m_controlBox;
}
