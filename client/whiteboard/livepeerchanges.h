#pragma once

#include <nyDraw/drawableremote.h>

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class DrawPanel;
class LogicalShape;

// The peer's live changes on their way to a board's panel, and the shapes it
// sends when asked for them. While noting() holds (a fetch of the board is
// owed to the peer, on its way or being laid back) it notes the shapes they
// touch: the store may not hold those changes yet when it answers, and what
// the peer did since the fetch was asked must not be undone by the answer. Strokes the peer has
// started and not ended are known at all times, so that a stroke drawn across
// a fetch is not cut off. GUI thread only.
class LivePeerChanges : public DrawableRemote
{
public:
    // Past these the oldest open stroke goes, and further shapes are not noted.
    static constexpr int kMaxNoted = 20000;
    static constexpr int kMaxOpenStrokes = 16;

    // The panel is not owned and outlives this.
    LivePeerChanges(DrawPanel *panel, std::function<bool()> noting);

    // What was noted goes: a fetch asked now answers for later changes only.
    void clear();
    // The shapes noted and the open strokes: those the panel holds are the peer's as they are.
    QSet<QString> shapeIds() const;
    // Whether the panel's state of a fetched or waiting copy's shape stands
    // over the copy: the peer erased the shape since the notes began, or
    // changed it and the panel holds it.
    bool overrides(const LogicalShape &copy) const;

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
    const std::function<bool()> m_noting;
    QHash<QString, bool> m_noted; // whether the peer's latest change erased the shape
    QStringList m_openStrokes; // oldest first
    bool m_toldFull = false;
};
