#include "scenerecorder.h"

#include "shapelines.h"

#include <nyDraw/logicalshape.h>

namespace {

QString pointText(const PointData &p)
{
    return QStringLiteral("%1,%2,%3").arg(double(p.x())).arg(double(p.y())).arg(double(p.pressure()));
}

} // namespace

SceneRecorder::SceneRecorder(DrawScene *scene)
{
    QObject::connect(scene, &DrawScene::onLocalDrawingStarted, scene, [this](LogicalShape *shape, PointData p) {
        started.append(shape);
        lines << QStringLiteral("started %1 %2").arg(shape->shapeType()).arg(pointText(p));
    });
    QObject::connect(scene, &DrawScene::onLocalDrawingMoving, scene, [this](LogicalShape *, PointData p) {
        lines << QStringLiteral("moving %1").arg(pointText(p));
    });
    QObject::connect(scene, &DrawScene::onLocalDrawingEnd, scene, [this](LogicalShape *, PointData p) {
        lines << QStringLiteral("end %1").arg(pointText(p));
    });
    QObject::connect(scene, &DrawScene::onLocalShapeErased, scene,
                     [this](QStringList &ids) { lines << QStringLiteral("erased ") + ids.join(QLatin1Char(' ')); });
    QObject::connect(scene, &DrawScene::onLocalShapeReverted, scene,
                     [this](QStringList &ids) { lines << QStringLiteral("reverted ") + ids.join(QLatin1Char(' ')); });
    QObject::connect(scene, &DrawScene::onLocalShapeAdded, scene,
                     [this](LogicalShape *shape) { lines << QStringLiteral("added ") + shape->id(); });
    QObject::connect(scene, &DrawScene::onLocalShapeReplaced, scene,
                     [this](LogicalShape *shape) { lines << QStringLiteral("replaced ") + shape->id(); });
    QObject::connect(scene, &DrawScene::onUndoRedoExecuted, scene, [this](int undoCount, int redoCount) {
        lines << QStringLiteral("history %1 %2").arg(undoCount).arg(redoCount);
    });
}

QStringList SceneRecorder::take()
{
    QStringList taken = lines;
    lines.clear();
    return taken;
}

LogicalShape *makeStroke(const QString &id, const QString &pageId, const QList<QPointF> &points)
{
    auto *shape = new ShapeLines(QStringLiteral("u1"), id);
    shape->setPageId(pageId);
    for (const QPointF &p : points)
        shape->appendPoint(float(p.x()), float(p.y()));
    return shape;
}
