#pragma once

#include "drawscene.h"

#include <QStringList>

class LogicalShape;

// Writes every "onLocal" signal and history count of a scene as one line of
// text, so a test compares whole signal sequences with their payloads.
class SceneRecorder
{
public:
    explicit SceneRecorder(DrawScene *scene);

    QStringList lines;
    // The shapes the drawing signals named, in order of their start.
    QList<LogicalShape *> started;

    QStringList take();
};

// A free-hand shape with the given points, not yet on any page.
LogicalShape *makeStroke(const QString &id, const QString &pageId, const QList<QPointF> &points);
