#pragma once

#include <nyDraw/drawableremote.h>

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class DrawPanel;
class LogicalShape;

// The peer's live changes on their way to a board's panel, and the shapes it
// sends when asked for them. It notes the shapes they touch until whole
// answers of the store show that the store has caught up with them: the
// peer's own changes may wait in its queue long after it made them (refused
// for a while, or a slow store), so an answer, whenever it was asked, may
// lack what the peer did live, and must not undo it. Strokes the peer has
// started and not ended are known at all times, so that a stroke drawn across
// a fetch is not cut off. What the peer was doing when it left, or when this
// side's link was lost, is the store's to tell: such shapes settle as they
// are and stand in for the peer's until a whole answer asked after that
// decides them; after a lost link, the peer's own list of a page tells what
// it erased unheard. GUI thread only.
class LivePeerChanges : public DrawableRemote
{
public:
    // Past these the oldest open stroke goes, and further shapes are not
    // noted or settled.
    static constexpr int kMaxNoted = 20000;
    static constexpr int kMaxOpenStrokes = 16;
    static constexpr int kMaxSettled = 20000;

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

    // The peer left or cannot be reached: its pointer goes, and its strokes
    // in progress settle in their place on the panel, standing in for the
    // peer's until the store's word: the peer may never end or store them.
    void peerGone();
    // This side's link to the class is lost: what the peer does until it is
    // back is not heard here, so, besides its strokes in progress settling,
    // the notes go: what it changed live no longer stands over answers.
    void linkLost();
    // Whether the peer's list of the page, come now, is the first since this
    // side's link was lost: it is the one to tell what the peer erased meanwhile.
    bool firstListSinceTheLoss(const QString &pageId);
    // How many times shapes have settled: a fetch asked now decides those
    // settled so far.
    int settles() const { return m_settles; }
    // The pages of the settled shapes no answer decided yet.
    QSet<QString> settledPageIds() const;
    // Those settled after settles() was askedAt: an answer asked then cannot decide them.
    QSet<QString> settledAfter(int askedAt) const;
    // A whole answer, asked when settles() was askedAt, of the file that
    // isFilePage names the pages of, has been laid: it decides what settled
    // on those pages before it was asked. Returns, by page, those it lacks,
    // to be taken off the panel.
    QHash<QString, QStringList> decideSettled(const std::function<bool(const QString &pageId)> &isFilePage, int askedAt,
                                              const QSet<QString> &held);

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
    struct OpenStroke
    {
        QString shapeId;
        QString pageId;
    };
    struct Settled
    {
        QString pageId;
        int settledAt = 0; // settles() when it settled
    };

    void note(const QString &shapeId, bool erased);
    bool isOpenStroke(const QString &shapeId) const;
    void endOpenStroke(const QString &shapeId);
    void settle(const QString &shapeId, const QString &pageId);

    DrawPanel *const m_panel;
    QHash<QString, bool> m_noted; // whether the peer's latest change erased the shape
    QList<OpenStroke> m_openStrokes; // oldest first
    QHash<QString, Settled> m_settled;
    int m_settles = 0;
    bool m_linkLost = false;
    QSet<QString> m_listedSinceTheLoss; // page ids
    bool m_toldFull = false;
    bool m_toldSettledFull = false;
};
