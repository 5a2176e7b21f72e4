#pragma once

#include "fixture.h"
#include "httpreply.h"
#include "settingsfile.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QThread;
class ServiceHost;

// Local stand-ins of the lesson provider's outside services: the back end
// over HTTP, and the status channel, the signalling relay and the media relay
// over one websocket port, all on 127.0.0.1. Tests run them in process;
// the lesson-services program runs them for clients started by hand.
//
// Every call may come from the thread that made the object; with
// startOnThread the services run on a thread of their own, so that a test
// may block without stalling them.
class LessonServices : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QString dataDir; // uploads, board records, log archives; "files/" is served
        quint16 httpPort = 0; // 0: a free port
        quint16 wsPort = 0;
        QString appKey; // empty: a random key for this run
        qint64 tokenLifetimeMs = 3600 * 1000;
    };

    explicit LessonServices(const Options &options, QObject *parent = nullptr);
    ~LessonServices() override;

    // False with a reason when the data folder cannot be written or a port
    // is taken; nothing is left listening then.
    bool start(QString *error = nullptr);
    bool startOnThread(QString *error = nullptr);
    void stop();

    quint16 httpPort() const { return m_httpPort; }
    quint16 wsPort() const { return m_wsPort; }
    QString httpUrl() const; // "http://127.0.0.1:<port>"
    QString wsUrl() const; // "ws://127.0.0.1:<port>"
    QString appKey() const { return m_appKey; }
    QString rtcAppId() const { return m_fixture.rtcAppId; }
    const Fixture &fixture() const { return m_fixture; }

    // Every address and key a client reads, so that it talks to these services.
    SettingsFile::Values clientSettings() const;
    // Writes clientSettings() into the INI file (other groups and keys of the
    // file stay); the file is the user's alone, for it holds the signing key.
    bool writeClientSettings(const QString &file, QString *error = nullptr) const;

    // What "/state" shows.
    QJsonObject state() const;

    // Test controls.
    // The next requests to path get these replies, one each, in order.
    void queueReplies(const QString &path, const QList<HttpReply> &replies);
    bool dropSignallingLink(const QString &account);
    bool dropMediaLink(quint32 uid);
    void failNextLogins(int count, int code);
    // The tokens given so far are unknown from now on, as to services that
    // lost their records.
    void forgetTokens();
    void failNextSends(int count, int code);
    // The account's next `sends` texts reach the channel unanswered, and its
    // signalling link is dropped right after the last of them; with
    // `holding`, only texts that hold it count.
    void dropSignallingLinkAfterSends(const QString &account, int sends, const QString &holding = QString());
    // The account's next board fetch ("blackboard/get", the request's
    // "userId" header naming the account) is answered ms later, with the
    // board as it was when the request came.
    void delayNextBoardFetch(const QString &account, int ms);
    // The account's board saves ("blackboard/add") of the shape are refused
    // for the rest of the run, as a store that cannot keep them; with no
    // shape, those of the shape its next save names.
    void refuseBoardSaves(const QString &account, const QString &shapeId = QString());
    // The account's board saves are all kept again.
    void keepBoardSaves(const QString &account);
    // Relayed messages and frames reach their receivers this much later.
    void setDeliveryDelay(int ms);
    // Tokens issued from now on last this long.
    void setTokenLifetime(qint64 ms);
    void setMediaQueueBound(qint64 bytes);
    // The clock tokens, class times and schedules follow; the services'
    // start moves to its present time.
    void setClock(std::function<qint64()> nowMs);
    // The clock given to setClock jumped: what is due by it now (a media
    // token's warning or end) happens at once.
    void clockMoved();
    // The room's picture request answers the fixture's picture from now on.
    void sharePicture(const QString &roomId);
    void setWebPackage(const QString &version, const QString &url);
    void setLatestUpdate(const QJsonObject &answer);
    // The service holds the first bytes of the room's course video already,
    // as zeros (a sparse file), so that a test of large offsets sends only
    // the end. False for a name that is not plain or a file not written.
    bool holdCourseVideo(const QString &roomId, const QString &name, qint64 bytes);

private:
    void run(const std::function<void()> &work) const;
    bool startHost(QString *error);

    Fixture m_fixture;
    Options m_options;
    QString m_appKey;
    ServiceHost *m_host = nullptr;
    QThread *m_thread = nullptr;
    class WorkRunner;
    WorkRunner *m_context = nullptr; // lives on m_thread: calls are handed to it
    quint16 m_httpPort = 0;
    quint16 m_wsPort = 0;
};
