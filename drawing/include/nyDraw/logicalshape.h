#pragma once

#include <nyDraw/drawable.h>
#include <nyDraw/nydraw_export.h>
#include <nyDraw/shapedata.h>
#include <nyDraw/textdata.h>
#include <nyDraw/visualshape.h>

#include <QGraphicsItem>
#include <QPainterPath>
#include <QPen>

#include <memory>
#include <optional>

class PolylineOutline;

// Base of every whiteboard shape: the scene item, the shape's record, the
// receiver of its drawing calls and the painter of its look. The base captures
// a free-hand stroke and paints it as a polyline; concrete shapes replace the
// type id, the drawing calls, the outline and the painting.
class NYDRAW_EXPORT LogicalShape : public TextData,
                                   public Drawable,
                                   public VisualShape,
                                   public ShapeData,
                                   public QGraphicsItem
{
public:
    LogicalShape(const QString &userId, const QString &id);
    explicit LogicalShape(const QString &userId);
    ~LogicalShape() override;

    // Drawable
    void drawingStart(PointData &point) override;
    void drawingMove(PointData &point) override;
    void drawingEnd(PointData &point) override;
    virtual int shapeType() const = 0;
    virtual ShapeStatus status() const { return m_status; }
    virtual void setStatus(ShapeStatus status) { m_status = status; }
    virtual bool isValid() const { return true; }
    // Rebuilds the outline and the rectangles from the key points.
    virtual void calculateKeyPoints();

    // VisualShape
    using VisualShape::paint;
    void paint(QPainter *painter) override;
    void paint(QPainter *painter, ShapeStatus status) override;
    void paintBasePoints(QPainter *painter) override;
    void paintBaseLines(QPainter *painter) override;
    void paintBounding(QPainter *painter) override;
    void paintAssistantShapes(QPainter *painter) override;

    // ShapeData: every point edit keeps the outline in step.
    QList<PointData> *points() override;
    void appendPoint(float x, float y) override;
    void appendPoint(const PointData &point) override;
    void insertPoint(int position, float x, float y) override;
    void replacePoint(int position, const PointData &point) override;
    void removeAt(int position) override;
    void clearPoints() override;
    void mapTo(const QRectF &rect) override;
    // Also map the item's translation, so a moved shape lands in the same place.
    void normalizeMapTo(const QRectF &rect) override;
    void normalizedToRender(const QRectF &rect) override;
    // Neither rebuilds the outline: the new width shows from the next point edit.
    // The width given is the record's; the shape draws it at its width scale.
    void setPenWidth(float width) override;
    void setPenColor(const QColor &color) override;

    // The width the shape's record gives. penWidth() is the width the shape
    // is drawn at in its page as the page lies now.
    float recordPenWidth() const { return m_recordPenWidth; }
    // How much wider the shape's page lies now than when it was first laid
    // out. A page laid out anew at another size draws its lines that much
    // wider, so that it looks as it did when the view was zoomed to that
    // size, while the records keep the width they were drawn with. Rebuilds
    // nothing; answers whether the drawn width changed.
    bool setWidthScale(double scale);
    double widthScale() const { return m_widthScale; }

    // A shape built from a record away from its page (a fetch builds off the
    // GUI thread) notes the rectangle its points were laid out in, so that
    // the page can take it whatever size the page has by then. The note is
    // the shape's own: an item's data lives in a table all items share, which
    // no thread but the GUI thread may touch.
    void noteBuiltIn(const QRectF &rect) { m_builtIn = rect; }
    // The rectangle noted, if any; the note goes.
    std::optional<QRectF> takeBuiltIn();

    // QGraphicsItem
    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    bool contains(const QPointF &point) const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget = nullptr) override;

    // While a stroke grows live in a scene, every wider extent would make the
    // scene repaint the whole item. With room reserved around the stroke the
    // item keeps its extent for most points, which then repaint only the area
    // they changed; switched off, the item reports its exact rectangle again.
    void reserveGrowth(bool on);

    bool isPaintBasePoints() const { return m_isPaintBasePoints; }
    void setIsPaintBasePoints(bool on) { m_isPaintBasePoints = on; }
    // Bounds of the key points, without the pen.
    QRectF boundingMiddle() const { return m_boundingMiddle; }
    QRectF textArea() const { return m_textArea; }
    // What the last drawing call changed: the scene repaints it.
    const QRectF &updatingArea() const { return m_updatingArea; }
    // While the scene repaints part of the item: that part, in item coordinates.
    // Null when the whole shape is painted.
    const QRectF &paintArea() const { return m_paintArea; }
    // Whether a segment drawn `reach` wide on each side shows in the paint area.
    bool meetsPaintArea(const QPointF &from, const QPointF &to, qreal reach) const;
    QRectF boundingRectTransformed() const;
    // The largest rectangle with the key points' aspect ratio centred in a box of that size.
    QRectF getCenterFillArea(const QSizeF &size) const;

    static QRectF bounding(float x, float y, float w);
    static QRectF bounding(float x1, float y1, float x2, float y2, float w);
    static QRectF bounding(float x1, float y1, float x2, float y2, float x3, float y3, float w);
    static QRectF bounding(const PointData &p, float w);
    static QRectF bounding(const PointData &p1, const PointData &p2, float w);
    static QRectF bounding(const PointData &p1, const PointData &p2, const PointData &p3, float w);
    static QRectF bounding(const QList<PointData> *points, float w);
    static float distance(float x1, float y1, float x2, float y2);
    static float distance(const PointData &p1, const PointData &p2);
    static float distance(const QPointF &p1, const QPointF &p2);
    static bool isNearTarget(float x1, float y1, float x2, float y2, float tolerance);
    static bool isNearTarget(const PointData &p1, const PointData &p2, float tolerance);
    static bool isNearTarget(const QPointF &p1, const QPointF &p2, float tolerance);
    static void extend(QRectF &rect, float dx, float dy);
    static void extendTo(QRectF &rect, float x, float y);
    static void extendTo(QRectF &rect, const PointData &point);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

    // Status changes of the shape's own drawing steps; setStatus() is the outside's.
    void storeStatus(ShapeStatus status) { m_status = status; }
    const QPen &drawingPen() const { return m_pen; }
    // For a shape with a pen style of its own.
    void setDrawingPen(const QPen &pen) { m_pen = pen; }
    void setBoundingMiddle(const QRectF &rect) { m_boundingMiddle = rect; }
    // Tells the scene before the item's extent changes.
    void setBoundingRectangle(const QRectF &rect);
    void setUpdatingArea(const QRectF &rect) { m_updatingArea = rect; }
    void setTextArea(const QRectF &rect) { m_textArea = rect; }
    // The outline built from the key points; shape() answers it.
    const QPainterPath &outline() const;
    void setOutline(const QPainterPath &path);

private:
    void preparePainter(QPainter *painter);
    // Appends a point of a stroke unless it lies within 1 of the last one.
    bool appendIfMoved(const PointData &point);
    // Sets what the item reports as its extent: the exact rectangle, or a reserve around it.
    void updateItemRect();

    bool m_isPaintBasePoints = false;
    QRectF m_boundingRect;
    QRectF m_itemRect;
    bool m_reserveGrowth = false;
    QRectF m_boundingMiddle;
    QRectF m_updatingArea;
    QRectF m_paintArea;
    QRectF m_textArea;
    QPen m_pen;
    float m_recordPenWidth;
    double m_widthScale = 1.0;
    std::optional<QRectF> m_builtIn;
    std::unique_ptr<PolylineOutline> m_outline;
    ShapeStatus m_status = Finished;
    // Set while every point is mapped back one by one: the outline is built once at the end.
    bool m_deferOutline = false;
};
