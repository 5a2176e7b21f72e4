#pragma once

#include <nyDraw/drawableremote.h>

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

class DrawPanel;
class LogicalShape;

// The peer's live changes on their way to a board's panel, and the shapes it
// sends when asked for them. It notes the shapes they touch until whole
// answers of the store show that the store has caught up with them: the
// peer's own changes may wait in its queue long after it made them (refused
// for a while, or a slow store), so an answer, whenever it was asked, may
// lack what the peer did live, and must not undo it. Strokes the peer has
// started and not ended are known at all times, so that a stroke drawn across
// a fetch is not cut off. GUI thread only.
class LivePeerChanges : public DrawableRemote
{
public:
    // Past these the oldest open stroke goes, and further shapes are not noted.
    static constexpr int kMaxNoted = 20000;
    static constexpr int kMaxOpenStrokes = 16;

    // The panel is not owned and outlives this.
    explicit LivePeerChanges(DrawPanel *panel);

    // The shapes noted and the open strokes: those the panel holds are the peer's as they are.
    QSet<QString> shapeIds() const;
    // Whether the panel's state of a fetched or waiting copy's shape stands
    // over the copy: the peer erased the shape, or changed it and the panel
    // holds it, and no answer laid since showed the store caught up.
    bool overrides(const LogicalShape &copy) const;
    // A whole answer of a file has been laid: the notes it shows the store
    // caught up with go. An erase once the answer lacks a shape that the
    // file's whole answer before it held (before that, the store may still
    // take the shape's add), any other change once the answer holds it.
    void forgetWhatTheStoreHolds(const QSet<QString> &heldBefore, const QSet<QString> &heldNow);

    // A whole shape the peer sent when asked for it, noted and handed on to the panel.
    void addAnsweredShape(const QString &userId, LogicalShape *shape);

    // DrawableRemote, each handed on to the panel.
    void onDrawingMove(QString userId, QString pageId, PointData &point) override;
    void onDrawingEnd(QString userId, QString pageId, int pointCount, PointData &point) override;
    void onShapeErased(QString userId, QString pageId, QStringList &shapeIds) override;
    void onShapeRevert(QString userId, QString pageId, QStringList &shapeIds) override;
    void onShapeAdded(QString userId, LogicalShape *shape, bool mapped) override;
    void onShapeReplaced(QString userId, LogicalShape *shape, bool mapped) override;
    void onShapePropertyChanged(QString const &value) override;
    void onShapePropertyChanged(QString userId, QString pageId, QString shapeId, int propertyId,
                                QVariant value) override;
    void onLaserPointerMove(QString key, QPointF &point, QColor const &color, bool inPanel) override;
    void onRemoveLaserPointer(QString key) override;
    void laserPointerMove(QString key, QPointF &point, QColor const &color, bool inPanel) override;
    void removeLaserPointer(QString const &key) override;

private:
    void note(const QString &shapeId, bool erased);

    DrawPanel *const m_panel;
    QHash<QString, bool> m_noted; // whether the peer's latest change erased the shape
    QStringList m_openStrokes; // oldest first
    bool m_toldFull = false;
};
