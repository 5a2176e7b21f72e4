#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <memory>

class TavroHttpProxy;

// The ends of class a teacher asked for, each kept until the services take
// it. A report that goes unanswered or fails is sent again after a pause that
// grows up to the longest and stays there, for as long as this object lives
// (the lobby outlives the class window that asked); only a refusal that
// asking again cannot change gives an end up. One report per room is on its
// way at a time.
class ClassOverReport : public QObject
{
    Q_OBJECT
public:
    static constexpr int kFirstPauseMs = 1000;
    static constexpr int kLongestPauseMs = 16000;

    explicit ClassOverReport(TavroHttpProxy *proxy, int firstPauseMs = kFirstPauseMs,
                             int longestPauseMs = kLongestPauseMs, QObject *parent = nullptr);
    // Ends still not taken are logged as lost with the client's end.
    ~ClassOverReport() override;

    // Reports the end of the room's class now and keeps it until taken; an
    // end of the room already on its way goes on at its own pace.
    void request(const QString &roomId);

    bool isPending(const QString &roomId) const { return m_pending.contains(roomId); }
    bool hasPending() const { return !m_pending.isEmpty(); }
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
    struct Pending;

    void send(const QString &roomId);
    void onResult(bool succeeded, int type, const QString &roomId, bool refused);

    TavroHttpProxy *const m_proxy;
    const int m_firstPauseMs;
    const int m_longestPauseMs;
    QHash<QString, std::shared_ptr<Pending>> m_pending;
};
