#pragma once

#include <QString>
#include <QStringList>

// Whether a change the peer sent may be applied to this board: judged by the
// sender's rights, not the local user's. The whiteboard's shape permissions
// implement it.
class PeerPermission
{
public:
    enum Change {
        ContinueStroke, // more points, or the end, of a stroke
        Erase,
        Revert, // erased shapes brought back
        ChangeProperty, // a move or transform, a colour, a width, a text
        AddRecord, // a whole shape record from the peer's history; senderId is the author it names
    };

    virtual ~PeerPermission() = default;

    // senderRole is 1 for the teacher, 2 for the student.
    virtual bool allowsPeer(Change change, const QString &senderId, int senderRole, const QString &pageId,
                            const QStringList &shapeIds)
        = 0;
};

// Lets every change through: for boards whose shape permissions are not wired.
class AllowAllPeerChanges : public PeerPermission
{
public:
    bool allowsPeer(Change, const QString &, int, const QString &, const QStringList &) override { return true; }
};
