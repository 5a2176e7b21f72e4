/*
 * Hosts a drawing panel in a shown window, drives it with mouse strokes and direct calls, and logs
 * the signals it emits as short text lines that a test can compare. Logging is connected at the
 * end of construction, and take() hands over what has gathered since the last call. The free
 * functions further down judge pixels instead: they let the event loop settle, render the viewport
 * to an image, then compare it with a direct rendering of the scene or count its dark pixels.
 */
#include "panelhost.h"

#include "pagesaver.h"
#include "signalwaits.h"

#include "textedit.h"

#include <nyDraw/logicalshape.h>
#include <nyDraw/shapedataconverter.h>
#include <nyDraw/shapepropertyid.h>
#include <nyDraw/shapetype.h>

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cstring>
#include <functional>

PanelHost::PanelHost()
{
    parent.resize(1600, 1000);
    // The parent widget owns the panel and deletes it.
    panel = new DrawPanel(&parent);
    panel->setFrameShape(QFrame::NoFrame);
    panel->setGeometry(0, 0, 800, 600);
    parent.show();
    // Stays false when the window is not exposed before the wait times out.
    exposed = QTest::qWaitForWindowExposed(&parent);
    // Connected last, so signals emitted during the setup above are not logged.
    record();
}

void PanelHost::press(QPointF p)
{
    ::press(panel, p);
}

void PanelHost::release(QPointF p)
{
    ::release(panel, p);
}

void PanelHost::move(QPointF p)
{
    ::move(panel, p);
}

void PanelHost::stroke(QPointF from, QPointF to)
{
    press(from);
    // One move at the midpoint: a stroke from (100, 100) to (200, 100) passes through (150, 100).
    move((from + to) / 2);
    release(to);
}

// The order matters: the selection and eraser steps aim at the line and the rectangle drawn first,
// at fixed positions.
void PanelHost::drawAllKinds()
{
    panel->setPenStatus(DrawingPenStatus(ShapeTypeLines));
    stroke({100, 100}, {200, 100});
    panel->setPenStatus(DrawingPenStatus(ShapeTypeRectangle));
    stroke({300, 100}, {400, 200});

    panel->registerExtensiableDrawing("Pens Inc", "2.1");
    // This stroke arrives through the handle calls rather than the mouse, with the same two
    // strings that were registered above.
    panel->onHandleDown("Pens Inc", "2.1", 500, 100, 0.3f);
    panel->onHandleMove("Pens Inc", "2.1", 550, 130, 0.6f);
    panel->onHandleMove("Pens Inc", "2.1", 580, 150, 0.8f);
    panel->onHandleUp("Pens Inc", "2.1", 600, 160, 0.9f);

    panel->setPenStatus(DrawingPenStatus(ShapeTypeText));
    stroke({100, 300}, {400, 360});
    // The text is set on the scene's editor directly, not typed, and the edit is finished before
    // another tool is chosen.
    scene()->textEdit()->setPlainText("hi");
    scene()->textEdit()->finishEdit();

    panel->setPenStatus(PenStatusSelect);
    // Hits the middle of the first line and drags by (30, 30) in two moves; the release repeats
    // the last position and adds no distance.
    press({150, 100});
    move({170, 120});
    move({180, 130});
    release({180, 130});
    // Away from the selection, so the next press starts afresh.
    press({900, 450});
    release({900, 450});

    panel->setPenStatus(PenStatusEraser);
    // Runs down x = 350 from y = 90 to 110, crossing the rectangle's top edge at y = 100.
    press({350, 90});
    move({350, 100});
    release({350, 110});
    panel->undo();

    panel->setPenStatus(DrawingPenStatus(ShapeTypeLines));
    stroke({700, 300}, {800, 350});
    panel->undo();
}

// Call it once per panel, since a second call would log each signal twice. The lambdas write to
// this host's lines, so the host must not be moved while the panel can still emit.
void PanelHost::record()
{
    const auto point = [](const PointData &p) {
        return QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
    };
    QObject::connect(panel, &DrawPanel::onLocalDrawingStarted, panel,
                     [=](LogicalShape *, PointData p) { lines << "started " + point(p); });
    QObject::connect(panel, &DrawPanel::onLocalDrawingMoving, panel,
                     [=](LogicalShape *, PointData p) { lines << "moving " + point(p); });
    QObject::connect(panel, &DrawPanel::onLocalDrawingEnd, panel,
                     [=](LogicalShape *, PointData p) { lines << "end " + point(p); });
    // Only the number of ids is logged, so the line does not depend on the ids themselves.
    QObject::connect(panel, &DrawPanel::onLocalShapeErased, panel,
                     [=](QStringList &ids) { lines << "erased " + QString::number(ids.size()); });
    QObject::connect(panel, &DrawPanel::onLocalShapeReverted, panel,
                     [=](QStringList &ids) { lines << "reverted " + QString::number(ids.size()); });
    QObject::connect(panel, &DrawPanel::onLocalShapePropertyChanged, panel, [=](QString payload) {
        QString user;
        QString page;
        QStringList ids;
        int property = -1;
        QVariant value;
        // On an unreadable payload QVERIFY fails the test and returns from the lambda, so no line
        // is added.
        QVERIFY(ShapeDataConverter::fromShapeProperty(payload, user, page, ids, property, value));
        QString text = value.toString();
        // A transform has no text form in QVariant, so its shift is written instead: a translation
        // by (30, 30) reads "30,30". Scaling and rotation do not show in the line.
        if (property == PropertyTransform) {
            const QTransform t = value.value<QTransform>();
            text = QStringLiteral("%1,%2").arg(t.dx()).arg(t.dy());
        }
        lines << QStringLiteral("property %1 of %2 on %3: %4").arg(property).arg(ids.size()).arg(page, text);
    });
    QObject::connect(panel, &DrawPanel::onLocalShapePropertyChangeEnd, panel,
                     [=](QList<LogicalShape *> shapes) { lines << "property-end " + QString::number(shapes.size()); });
    QObject::connect(panel, &DrawPanel::onLocalShapeIncomplete, panel,
                     [=](QString pageId, QString shapeId) { lines << "incomplete " + pageId + " " + shapeId; });
    // Declared for the client, never sent.
    QObject::connect(panel, &DrawPanel::onLocalShapesTransformed, panel, [=] { lines << "transformed"; });
    QObject::connect(panel, &DrawPanel::onLocalShapeTextChanged, panel, [=] { lines << "text-changed"; });
    QObject::connect(panel, &DrawPanel::onLocalShapeTextInputFinish, panel, [=] { lines << "text-finish"; });
}

QStringList PanelHost::take()
{
    QStringList taken = lines;
    lines.clear();
    return taken;
}

void PanelHost::settleSaves()
{
    // Relies on a PageSaver being among the panel's descendant objects.
    panel->findChild<PageSaver *>()->flush();
}

namespace {

// Pixels further apart than antialiasing rounding may put them.
int differingPixels(const QImage &a, const QImage &b)
{
    int count = 0;
    // Both images must have the same size and 32 bits per pixel, as onWhite() makes them for one
    // widget; the loops take their bounds from the first alone.
    const size_t rowBytes = size_t(a.width()) * sizeof(QRgb);
    for (int y = 0; y < a.height(); ++y) {
        const auto *pa = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *pb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        // Most rows are alike to the byte; looking at them pixel by pixel is
        // what made a comparison slow under valgrind.
        if (std::memcmp(pa, pb, rowBytes) == 0)
            continue;
        for (int x = 0; x < a.width(); ++x) {
            // A channel may be off by 24; at 25 the pixel counts, once however many channels
            // differ.
            if (std::abs(qRed(pa[x]) - qRed(pb[x])) > 24 || std::abs(qGreen(pa[x]) - qGreen(pb[x])) > 24
                || std::abs(qBlue(pa[x]) - qBlue(pb[x])) > 24)
                ++count;
        }
    }
    return count;
}

// An image of the widget's pixels, as its screen has them, on white, painted by paint.
QImage onWhite(const QWidget *widget, const std::function<void(QImage &)> &paint)
{
    const qreal ratio = widget->devicePixelRatioF();
    // Sized in device pixels: 800 by 600 at a ratio of 2 gives 1600 by 1200. Setting the ratio on
    // the image lets the painting stay in widget coordinates.
    QImage image(widget->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // A new QImage holds uninitialised pixels, so it has to be filled before painting.
    image.fill(Qt::white);
    paint(image);
    return image;
}

} // namespace

QImage repainted(DrawPanel *panel)
{
    // A null image means the event loop did not settle; the callers below turn it into -1.
    if (!settleEventLoop())
        return QImage();
    // Empty render flags leave out the window background and child widgets.
    return onWhite(panel->viewport(), [panel](QImage &image) {
        panel->viewport()->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    });
}

int differingFromFresh(PanelHost &host)
{
    const QImage shown = repainted(host.panel);
    if (shown.isNull())
        return -1;
    QWidget *viewport = host.panel->viewport();
    const QImage fresh = onWhite(viewport, [&host, viewport](QImage &image) {
        QPainter painter(&image);
        // Without the view's own hints, antialiased edges would count as differences.
        painter.setRenderHints(host.panel->renderHints());
        // In the view's transform, which may turn the page as well as scale it.
        const QTransform view = host.panel->viewportTransform();
        // The part of the scene the viewport covers: at a plain scale of 2, 800 by 600 pixels
        // cover 400 by 300 scene units.
        const QRectF sceneArea = view.inverted().mapRect(QRectF(viewport->rect()));
        painter.setTransform(view);
        // The view's own background replaces the scene's, as the view draws it.
        const QBrush background = host.panel->backgroundBrush();
        if (background.style() != Qt::NoBrush)
            painter.fillRect(sceneArea, background);
        // Source and target are the same rectangle, so render() adds no scaling and the painter's
        // transform alone places the scene.
        host.scene()->render(&painter, sceneArea, sceneArea);
    });
    return differingPixels(shown, fresh);
}

int inkWithin(DrawPanel *panel, const QRect &area)
{
    const QImage shown = repainted(panel);
    if (shown.isNull())
        return -1;
    int ink = 0;
    // The area is in image pixels and must lie within the image. QRect's bottom() and right() are
    // its last row and column, hence the inclusive bounds.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        // Ink means dark, not merely coloured: pure red has a grey value of 87 and counts, pure
        // yellow has 215 and does not.
        for (int x = area.left(); x <= area.right(); ++x)
            ink += qGray(shown.pixel(x, y)) < 128;
    }
    return ink;
}
