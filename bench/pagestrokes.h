#pragma once

// A full page of strokes for the drawing panel's benchmarks: the same
// strokes as the scene's shapes and as plain polylines, the floor any
// whiteboard that draws its strokes as antialiased polylines sits on.

#include "drawscene.h"
#include "shapefactory.h"
#include "shapelines.h"

#include <nyDraw/logicalshape.h>
#include <nyDraw/shapetype.h>

#include <QImage>
#include <QList>
#include <QPainter>
#include <QPolygonF>
#include <QRectF>
#include <QString>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace pagestrokes {

const QRectF pageRect(0, 0, 1920, 1080);

// Strokes of 50 points, each a wave about 100 wide, scattered over the page.
inline QList<QPolygonF> randomStrokes(int count, unsigned seed = 11)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<qreal> xs(0, pageRect.width() - 110);
    std::uniform_real_distribution<qreal> ys(20, pageRect.height() - 20);
    QList<QPolygonF> strokes;
    for (int i = 0; i < count; ++i) {
        const qreal x = xs(random);
        const qreal y = ys(random);
        QPolygonF stroke;
        for (int k = 0; k < 50; ++k)
            stroke << QPointF(x + 2 * k, y + 12 * std::sin(k / 4.0));
        strokes << stroke;
    }
    return strokes;
}

// Strokes a teacher draws quickly (nine points 8 px apart, zigzagging 4 px),
// scattered over the page.
inline QList<QPolygonF> quickStrokes(int count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<qreal> xs(10, pageRect.width() - 80);
    std::uniform_real_distribution<qreal> ys(10, pageRect.height() - 20);
    QList<QPolygonF> strokes;
    for (int i = 0; i < count; ++i) {
        const QPointF from(xs(random), ys(random));
        QPolygonF stroke;
        for (int k = 0; k < 9; ++k)
            stroke << from + QPointF(8 * k, (k % 2) * 4);
        strokes << stroke;
    }
    return strokes;
}

// The strokes as a page's shapes in the client's pen (a curve through the
// pen points), built by the same drawing calls as the panel's own input.
inline std::vector<std::unique_ptr<LogicalShape>> penShapes(const QString &userId, const QString &pageId,
                                                            const QList<QPolygonF> &strokes)
{
    std::vector<std::unique_ptr<LogicalShape>> shapes;
    int i = 0;
    for (const QPolygonF &stroke : strokes) {
        std::unique_ptr<LogicalShape> shape(ShapeFactory::getInstance().newShape(
            userId, QStringLiteral("%1-s%2").arg(pageId).arg(i++), DrawingPenStatus(ShapeTypeBezier)));
        shape->setPageId(pageId);
        PointData first(stroke.first());
        shape->drawingStart(first);
        for (int k = 1; k < stroke.size() - 1; ++k) {
            PointData point(stroke.at(k));
            shape->drawingMove(point);
        }
        PointData last(stroke.last());
        shape->drawingEnd(last);
        shapes.push_back(std::move(shape));
    }
    return shapes;
}

// Each shape painting itself, in the page's order: the plain way to draw them.
inline void paintShapes(QPainter &painter, const std::vector<std::unique_ptr<LogicalShape>> &shapes)
{
    for (const std::unique_ptr<LogicalShape> &shape : shapes) {
        painter.save();
        painter.setTransform(shape->transform());
        shape->paint(&painter, shape->status());
        painter.restore();
    }
}

// The strokes as shapes of a page, shown or not.
inline void addStrokes(DrawScene &scene, const QString &pageId, const QList<QPolygonF> &strokes)
{
    int i = 0;
    for (const QPolygonF &stroke : strokes) {
        auto *shape = new ShapeLines(QStringLiteral("u"), QStringLiteral("%1-s%2").arg(pageId).arg(i++));
        shape->setPageId(pageId);
        for (const QPointF &p : stroke)
            shape->appendPoint(float(p.x()), float(p.y()));
        scene.addShape(shape, false);
    }
}

// The strokes as antialiased polylines straight into an image.
inline void drawPolylines(QImage &image, const QList<QPolygonF> &strokes)
{
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const QPolygonF &stroke : strokes)
        painter.drawPolyline(stroke);
}

// Whether a panel shows (a picture of it, transparent where it shows no
// page) what the plain way draws (on white). Antialiased edges may differ
// slightly where strokes overlap; a stroke drawn elsewhere, wider or not at
// all differs by far more.
inline bool showsPicture(const QImage &shown, const QImage &plain)
{
    QImage panel(shown.size(), QImage::Format_ARGB32_Premultiplied);
    panel.fill(Qt::white);
    QPainter(&panel).drawImage(0, 0, shown);
    if (panel.size() != plain.size()) {
        std::fprintf(stderr, "the panel shows %dx%d pixels, the page is %dx%d\n", panel.width(), panel.height(),
                     plain.width(), plain.height());
        return false;
    }
    int inked = 0;
    int differing = 0;
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            inked += qGray(plain.pixel(x, y)) < 128;
            differing += std::abs(qGray(panel.pixel(x, y)) - qGray(plain.pixel(x, y))) > 16;
        }
    }
    if (inked > 0 && differing <= plain.width() * plain.height() / 10000)
        return true;
    std::fprintf(stderr, "the panel's picture differs from the plain drawing at %d pixels\n", differing);
    return false;
}

} // namespace pagestrokes
