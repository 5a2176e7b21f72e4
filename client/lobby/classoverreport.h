#pragma once

#include "growingpause.h"
#include "keptclassends.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <map>
#include <optional>

class TavroHttpProxy;

// The ends of class a teacher asked for, each kept until the services take
// it: on disk in the account's waiting folder too, so that a client closed
// before then sends it on at the account's next login (takeUp). At most
// kMostUnderWay reports are on their way at once, one per room. While the
// services take none, one end at a time is reported again, after a pause
// that grows up to the longest and stays there for as long as this object
// lives (the lobby outlives the class window that asked); an end taken, or
// any report of the class's time the services take, starts the pause over
// and lets the others go. Only a refusal that asking again cannot change
// gives an end up, or the end's growing too old to belong to a class that
// can still run (KeptClassEnds::whyTooOld): it is set aside, not reported.
// Each report names the account that asked for the end.
class ClassOverReport : public QObject
{
    Q_OBJECT
public:
    static constexpr int kFirstPauseMs = 1000;
    // Short enough that an end goes within 10 s of the services' return.
    static constexpr int kLongestPauseMs = 8000;
    static constexpr int kMostUnderWay = 4;

    // nowMs: the clock the ends' age is read on; the machine's by default.
    explicit ClassOverReport(TavroHttpProxy *proxy, int firstPauseMs = kFirstPauseMs,
                             int longestPauseMs = kLongestPauseMs, QObject *parent = nullptr,
                             KeptClassEnds::Clock nowMs = KeptClassEnds::Clock());
    // Ends still not taken are logged, each with whether it reached the
    // disk, where it waits for the next start, or is lost.
    ~ClassOverReport() override;

    // Reports the end of the room's class, asked for by the account, and keeps
    // it until taken; an end of the room already on its way goes on at its
    // own pace. classSecondsLeft: how long the class could still run now
    // (negative once past its end); none when no clock ends it.
    void request(const QString &roomId, const QString &userId, std::optional<qint64> classSecondsLeft = std::nullopt);
    // Sends on the ends the account's earlier runs kept, once a run.
    void takeUp(const QString &userId);

    bool isPending(const QString &roomId) const { return find(roomId) != m_pending.cend(); }
    bool hasPending() const { return !m_pending.empty(); }
    int pendingCount() const { return int(m_pending.size()); }
    // Of them, those that a login after the client ended would not find:
    // kept in memory only (no account, or not written to the disk).
    int pendingNotOnDiskCount() const;
    // Reports sent for the room's end still on its way; 0 when none is.
    int tries(const QString &roomId) const;
    // What the teacher is told while ends are on its way: that the services
    // are asked, or, once one failed, that it is asked again; empty when
    // none is.
    QString noticeText() const;

signals:
    // The ends on their way, or what is known of them, changed: noticeText
    // says what to tell now.
    void sigPendingChanged();
    void sigTaken(const QString &roomId);
    void sigRefused(const QString &roomId);

private:
    struct Pending
    {
        KeptClassEnds::End end;
        int tries = 0;
        bool answerAwaited = false;
        bool failed = false; // at least one report was not taken
        quint64 lastSent = 0; // m_sends when it was last reported
    };
    using PendingMap = std::map<quint64, Pending>; // in the order asked

    PendingMap::const_iterator find(const QString &roomId) const;
    // Reports on their way now.
    int underWayCount() const;
    void add(const KeptClassEnds::End &end);
    void drop(const std::vector<KeptClassEnds::End> &dropped);
    // Those waiting to be reported again that have grown too old go.
    void setAsideTooOld();
    void sendWaiting();
    void send(Pending &pending);
    void onResult(bool succeeded, int type, const QString &roomId, bool refused);
    void servicesTookOne();
    void onPauseOver();

    TavroHttpProxy *const m_proxy;
    KeptClassEnds m_kept;
    PendingMap m_pending;
    quint64 m_nextOrder = 1;
    quint64 m_sends = 0;
    GrowingPause m_pause;
    QTimer m_pauseTimer;
    // A report was not taken: only the oldest end goes, after the pause.
    bool m_held = false;
};
