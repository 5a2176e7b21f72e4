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
        m_alias.insert(shape->id(), QStringLiteral("#%1").arg(started.size()));
        lines << QStringLiteral("started %1 %2").arg(shape->shapeType()).arg(pointText(p));
    });
    QObject::connect(scene, &DrawScene::onLocalDrawingMoving, scene,
                     [this](LogicalShape *, PointData p) { lines << QStringLiteral("moving %1").arg(pointText(p)); });
    QObject::connect(scene, &DrawScene::onLocalDrawingEnd, scene,
                     [this](LogicalShape *, PointData p) { lines << QStringLiteral("end %1").arg(pointText(p)); });
    QObject::connect(scene, &DrawScene::onLocalShapeErased, scene,
                     [this](QStringList &ids) { lines << QStringLiteral("erased ") + idsText(ids); });
    QObject::connect(scene, &DrawScene::onLocalShapeReverted, scene,
                     [this](QStringList &ids) { lines << QStringLiteral("reverted ") + idsText(ids); });
    QObject::connect(scene, &DrawScene::onLocalShapeAdded, scene,
                     [this](LogicalShape *shape) { lines << QStringLiteral("added ") + shape->id(); });
    QObject::connect(scene, &DrawScene::onLocalShapeReplaced, scene,
                     [this](LogicalShape *shape) { lines << QStringLiteral("replaced ") + shape->id(); });
    QObject::connect(scene, &DrawScene::onLocalShapesTransformed, scene,
                     [this](QList<LogicalShape *> shapes, QTransform t) {
                         lines << QStringLiteral("moved %1 by %2,%3").arg(shapesText(shapes)).arg(t.dx()).arg(t.dy());
                     });
    QObject::connect(scene, &DrawScene::onLocalShapesTransformEnd, scene, [this](QList<LogicalShape *> shapes) {
        lines << QStringLiteral("move-end ") + shapesText(shapes);
    });
    QObject::connect(scene, &DrawScene::onLocalShapeTextChanged, scene, [this](LogicalShape *shape, QString text) {
        lines << QStringLiteral("text %1 '%2'").arg(idsText({shape->id()}), text);
    });
    QObject::connect(scene, &DrawScene::onLocalShapeTextInputFinish, scene, [this](LogicalShape *shape, QString text) {
        lines << QStringLiteral("text-end %1 '%2'").arg(idsText({shape->id()}), text);
    });
    QObject::connect(scene, &DrawScene::onUndoRedoExecuted, scene, [this](int undoCount, int redoCount) {
        lines << QStringLiteral("history %1 %2").arg(undoCount).arg(redoCount);
    });
}

QString SceneRecorder::idsText(const QStringList &ids) const
{
    QStringList names;
    for (const QString &id : ids)
        names << m_alias.value(id, id);
    return names.join(QLatin1Char(' '));
}

QString SceneRecorder::shapesText(const QList<LogicalShape *> &shapes) const
{
    QStringList ids;
    for (const LogicalShape *shape : shapes)
        ids << shape->id();
    return idsText(ids);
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
