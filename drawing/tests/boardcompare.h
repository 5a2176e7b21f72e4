#pragma once

// Boards that show one stored board, compared: the records a panel gives of
// its shapes, and where its viewport shows them against a board opened with
// a page picture of the same size. Through the library's exported classes
// only, so that the client's tests compare their panels the same way.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QStringList>

class DrawPanel;
class LogicalShape;

// Where two shape records differ, as text; empty when they hold the same
// shape. Numbers may differ by `tolerance`: points and moves that crossed
// over in normalised form come back rounded. Keys named in `ignored` are
// left out wherever they appear.
QString recordDifference(const QByteArray &first, const QByteArray &second, const QStringList &ignored = {},
                         double tolerance = 0.01);

// Carries what `from` emits to `to` the way the lesson does: every signal
// becomes the text that travels between the peers, and the text is applied
// to the other panel through its remote-drawing interface.
void linkBoards(DrawPanel *from, const QString &fromUserId, DrawPanel *to);

// Mouse input on the panel's viewport, at positions in it.
void press(DrawPanel *panel, QPointF p);
void move(DrawPanel *panel, QPointF p);
void release(DrawPanel *panel, QPointF p);
// Presses at the first point, moves through the others, releases at the last.
void drag(DrawPanel *panel, const QList<QPointF> &points);
// The points of a short stroke down and to the right of `from`.
QList<QPointF> dashFrom(QPointF from);

// Places a plain page picture of that size, as the document view places a page's.
void placePicture(DrawPanel *panel, const QSize &size);

// Lays shapes on the panel as a fetch does once it has built them.
void lay(DrawPanel *panel, const QList<LogicalShape *> &shapes);

// What the board service holds: each shape's record as its drawer stored it
// when the shape was drawn or moved, by shape id.
class StoredBoard
{
public:
    // Keeps every record the panel's user stores from now on; the board
    // must outlive the panel.
    void storeFrom(DrawPanel *panel);
    void keep(const QByteArray &record);
    int size() const { return m_records.size(); }
    QStringList idsOn(const QString &pageId) const;

    // The stored shapes of the page as a fetch builds them: in the panel's
    // rectangle as it is when the answer comes. The caller owns them.
    QList<LogicalShape *> answer(DrawPanel *panel, const QString &pageId) const;
    // Where the panel's records of the stored shapes, on every page, differ
    // from the stored ones beyond float rounding; empty when none does.
    QString differenceFrom(DrawPanel *panel) const;
    // Where the panel shows a stored shape of the page it shows more than
    // 2 px from where a board opened with a page picture of that size shows
    // it; empty when it shows every one in its place.
    QString misplacedOn(DrawPanel *panel, const QSize &pictureSize) const;

private:
    QString pageOf(const QString &shapeId) const;

    QMap<QString, QByteArray> m_records;
};
