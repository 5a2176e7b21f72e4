#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class BoardPages;

// One change to a board file: a shape added (or replaced) on a page, or
// shapes removed from it. A journal keeps each as one line of compact JSON,
// {"page":N,"add":"<id>","content":"<record>"} or {"page":N,"remove":["<id>",...]}.
struct BoardChange
{
    int page = 0;
    QString addedId; // empty for a removal
    QString content;
    QStringList removedIds;

    static BoardChange adding(int page, const QString &id, const QString &content);
    static BoardChange removing(int page, const QStringList &ids);

    // The change's line, ending with '\n'.
    QByteArray toLine() const;
    // Reads a line toLine wrote (without its '\n'); false when it is not one.
    static bool fromLine(const QByteArray &line, BoardChange *change);
    // The number of shapes it removed (0 for an addition).
    int applyTo(BoardPages *pages) const;
};
