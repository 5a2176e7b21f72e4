#pragma once

#include <QObject>
#include <QPointF>
#include <QString>

// The main board's synchroniser as the document view drives it: the board
// follows the page shown, fetches the page's stored writings or loads the
// locally saved ones, and carries the teacher's pointer to the peer. The
// whiteboard implements it.
class MainBoardSync : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The page shown changed: the board takes its key from the document model.
    virtual void setPage() = 0;
    // Fetches the page's stored writings once.
    virtual void sync() = 0;
    // Fetches them again, also when they were fetched.
    virtual void reSync() = 0;
    // Loads the page's locally saved shapes once (the recording room).
    virtual void loadLocal() = 0;
    virtual bool isSynced() const = 0;
    // A point of the board's viewport, sent as the own pointer position.
    virtual void sendPointerPosition(const QPointF &point) = 0;
    virtual void removePointer() = 0;
    // The peer left or cannot be reached: what it showed live settles, to
    // stay only if the store holds it.
    virtual void peerGone() = 0;
    // This side's link is lost: as peerGone, and what the peer changed live
    // no longer stands over what the store says.
    virtual void linkLost() = 0;
    // The peer is back: the store is asked about what it left settled.
    virtual void peerBack() = 0;

signals:
    // The stored writings of the page arrived.
    void sigSynced(const QString &fileId);
};
