#pragma once

#include <nyDraw/nydraw_export.h>

#include <QMatrix>
#include <QRectF>

// A transform box: the usual gestures (move, scale or rotate about a point,
// reset) become matrix operations, and every new matrix goes to the
// implementer through onControlling(). The control box is only stored.
class NYDRAW_EXPORT GraphController
{
public:
    GraphController();
    GraphController(const GraphController &other);
    GraphController(GraphController &&other) noexcept;
    GraphController &operator=(const GraphController &other);
    GraphController &operator=(GraphController &&other) noexcept;
    virtual ~GraphController();

    virtual void setMarix(QMatrix m);
    virtual QMatrix matrix() const;
    virtual void translate(float dx, float dy);
    // Scales about the point (cx, cy).
    virtual void scale(float cx, float cy, float sx, float sy);
    // Scales about the centre of bounding().
    virtual void scale(float sx, float sy);
    // Rotates about the point (cx, cy), by degrees.
    virtual void rotate(float cx, float cy, float angle);
    // Rotates about the centre of bounding().
    virtual void rotate(float angle);
    virtual void resetController();
    virtual void setControlBox(QRectF box);
    virtual void setControlBox(float x, float y, float width, float height);
    virtual void resetControlBox();
    virtual QRectF controlBox() const;
    // The area the gestures without a point of their own are centred on.
    virtual QRectF bounding() const = 0;
    // Receives every new matrix.
    virtual void onControlling(QMatrix m) = 0;

private:
    void changed();

    QRectF m_controlBox;
    QMatrix m_matrix;
};
