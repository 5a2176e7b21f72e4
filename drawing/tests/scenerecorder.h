#pragma once

#include "drawscene.h"

#include <QHash>
#include <QStringList>

class LogicalShape;

// Writes every "onLocal" signal and history count of a scene as one line of
// text, so a test compares whole signal sequences with their payloads.
class SceneRecorder
{
public:
    explicit SceneRecorder(DrawScene *scene);

    QStringList lines;
    // The shapes of the local strokes, in order of their start; the lines name
    // them "#1", "#2", ... in place of their random ids.
    QList<LogicalShape *> started;

    QStringList take();

private:
    QString idsText(const QStringList &ids) const;
    QString shapesText(const QList<LogicalShape *> &shapes) const;

    QHash<QString, QString> m_alias;
};

// A free-hand shape with the given points, not yet on any page.
LogicalShape *makeStroke(const QString &id, const QString &pageId, const QList<QPointF> &points);
