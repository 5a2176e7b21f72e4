/*
 * Starts and stops one service host, on the caller's thread or on a thread of its own, and passes
 * calls on to it. Whatever touches the host goes through run, which hands the work to the host's
 * thread and waits for it, so lambdas may capture locals by reference and fill in results. Only
 * the ports are copied out, for the addresses and the client settings. Without a running host the
 * controls do nothing and those with a result give false, so they must come after a successful
 * start.
 */
#include "lessonservices.h"

#include "mediarelay.h"
#include "servicehost.h"
#include "servicehttpserver.h"
#include "servicestate.h"
#include "signallingrelay.h"
#include "storednames.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

#include <condition_variable>
#include <mutex>

namespace {

// Four 32-bit words from the system's generator give 128 bits, written as 32 hexadecimal digits.
QString randomKey()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

} // namespace

// The key is settled here and not at start, so a stop and a new start keep the same key, even a
// random one.
LessonServices::LessonServices(const Options &options, QObject *parent)
    : QObject(parent)
    , m_fixture(Fixture::builtIn())
    , m_options(options)
    , m_appKey(options.appKey.isEmpty() ? randomKey() : options.appKey)
{ }

LessonServices::~LessonServices()
{
    stop();
}

// Runs, on the thread it lives on, the work another thread hands it, and
// lets that thread wait for the end. The work and its end cross under a lock
// of ours, not only through Qt's event queue: the thread checker cannot see
// the locks inside Qt, and would take the work's data for racing.
class LessonServices::WorkRunner : public QObject
{
public:
    // Must not be called from the runner's own thread: it would wait for an event that only this
    // thread can handle. LessonServices::run sees to that by calling the work directly there.
    void runAndWait(const std::function<void()> &work)
    {
        // One hand-over at a time: a second caller waits for the first.
        std::lock_guard<std::mutex> caller(m_callers);
        // The lock is held until the wait releases it, so the handler cannot finish before the
        // caller waits. Keeping a bare pointer to the work is enough, as the caller does not
        // return before the work is done.
        std::unique_lock<std::mutex> lock(m_lock);
        m_work = &work;
        m_done = false;
        QCoreApplication::postEvent(this, new QEvent(QEvent::User));
        m_finished.wait(lock, [this] { return m_done; });
    }

protected:
    // Qt delivers events of type User and above here, on the thread the runner lives on. The work
    // runs with m_lock released, so the lock covers only the hand-over of the pointer and of the
    // end.
    void customEvent(QEvent *) override
    {
        const std::function<void()> *work = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            work = m_work;
        }
        (*work)();
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_done = true;
        }
        m_finished.notify_all();
    }

private:
    std::mutex m_callers;
    std::mutex m_lock;
    std::condition_variable m_finished;
    const std::function<void()> *m_work = nullptr;
    bool m_done = true;
};

// Runs the work before returning, whichever thread that takes. With no thread of its own the host
// lives on the caller's; and work already on the services' thread may call this again without
// blocking itself.
void LessonServices::run(const std::function<void()> &work) const
{
    if (!m_thread || QThread::currentThread() == m_thread)
        work();
    else
        m_context->runAndWait(work);
}

bool LessonServices::startHost(QString *error)
{
    bool started = false;
    QString reason;
    // The host is made inside the work so that it and the objects it creates belong to the thread
    // that will serve them.
    run([&] {
        ServiceState::Settings settings;
        settings.dataDir = m_options.dataDir;
        settings.appKey = m_appKey;
        settings.tokenLifetimeMs = m_options.tokenLifetimeMs;
        m_host = new ServiceHost(m_fixture, settings);
        started = m_host->start(m_options.httpPort, m_options.wsPort, &reason);
        if (started) {
            m_httpPort = m_host->httpPort();
            m_wsPort = m_host->wsPort();
        }
    });
    // A host that failed to start still exists at this point. stop deletes it and ends the thread,
    // if there is one, so a later start is not refused as running already.
    if (!started) {
        if (error)
            *error = reason;
        stop();
    }
    return started;
}

bool LessonServices::start(QString *error)
{
    if (m_host) {
        if (error)
            *error = QStringLiteral("the services run already");
        return false;
    }
    return startHost(error);
}

bool LessonServices::startOnThread(QString *error)
{
    if (m_host) {
        if (error)
            *error = QStringLiteral("the services run already");
        return false;
    }
    // The order counts: the runner is moved while this thread still owns it, and the thread is
    // started before startHost, whose first call waits for that thread to handle an event.
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("lesson-services"));
    m_context = new WorkRunner;
    m_context->moveToThread(m_thread);
    m_thread->start();
    return startHost(error);
}

// May be called again or without a start, as the pointers are null then. The host goes first,
// while its thread still handles events: after quit the work handed over would never run and the
// call would wait for ever.
void LessonServices::stop()
{
    if (m_host) {
        run([this] {
            delete m_host;
            m_host = nullptr;
        });
    }
    if (m_thread) {
        // wait returns when the thread has ended, so the runner can be deleted from here without
        // an event still being handled in it.
        m_thread->quit();
        m_thread->wait();
        delete m_context;
        delete m_thread;
        m_context = nullptr;
        m_thread = nullptr;
    }
    m_httpPort = 0;
    m_wsPort = 0;
}

QString LessonServices::httpUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_httpPort);
}

QString LessonServices::wsUrl() const
{
    return QStringLiteral("ws://127.0.0.1:%1").arg(m_wsPort);
}

SettingsFile::Values LessonServices::clientSettings() const
{
    const QString wsHost = QStringLiteral("127.0.0.1:%1").arg(m_wsPort);
    return {{QStringLiteral("Service/host"), httpUrl()},
            {QStringLiteral("Service/imageHost"), httpUrl() + QStringLiteral("/doc")},
            {QStringLiteral("Service/allowPlainHttp"), QStringLiteral("1")},
            {QStringLiteral("Service/appId"), ServiceState::Settings().appId},
            {QStringLiteral("Service/appKey"), m_appKey},
            {QStringLiteral("WebSocket/scheme"), QStringLiteral("ws")},
            {QStringLiteral("WebSocket/host"), wsHost},
            {QStringLiteral("Rtc/scheme"), QStringLiteral("ws")},
            {QStringLiteral("Rtc/host"), wsHost},
            {QStringLiteral("Rtc/appId"), m_fixture.rtcAppId}};
}

bool LessonServices::writeClientSettings(const QString &file, QString *error) const
{
    QString reason;
    QByteArray now;
    // The present content is read first because save works from it to keep the other groups. If
    // that read fails, nothing is written and its reason is reported.
    const bool written = readWholeFile(file, &now, &reason) && SettingsFile::save(file, now, clientSettings(), &reason);
    if (!written && error)
        *error = reason;
    return written;
}

QJsonObject LessonServices::state() const
{
    QJsonObject state;
    run([&] {
        if (m_host)
            state = m_host->state();
    });
    return state;
}

void LessonServices::queueReplies(const QString &path, const QList<HttpReply> &replies)
{
    run([&] {
        if (m_host)
            m_host->http()->queueReplies(path, replies);
    });
}

bool LessonServices::dropSignallingLink(const QString &account)
{
    bool dropped = false;
    // The test of m_host comes first, so with no host running the answer is false and no relay is
    // asked.
    run([&] { dropped = m_host && m_host->signalling()->dropLink(account); });
    return dropped;
}

bool LessonServices::dropMediaLink(quint32 uid)
{
    bool dropped = false;
    run([&] { dropped = m_host && m_host->media()->dropLink(uid); });
    return dropped;
}

void LessonServices::failNextLogins(int count, int code)
{
    run([&] {
        if (m_host)
            m_host->signalling()->failNextLogins(count, code);
    });
}

void LessonServices::forgetTokens()
{
    run([&] {
        // Puts an empty store in place of the one in use, on the host's thread, so no request is
        // being handled there meanwhile.
        if (m_host)
            m_host->serviceState().tokens() = TokenStore();
    });
}

void LessonServices::failNextSends(int count, int code)
{
    run([&] {
        if (m_host)
            m_host->signalling()->failNextSends(count, code);
    });
}

void LessonServices::dropSignallingLinkAfterSends(const QString &account, int sends, const QString &holding)
{
    run([&] {
        if (m_host)
            m_host->signalling()->dropLinkAfterSends(account, sends, holding);
    });
}

void LessonServices::delayNextBoardFetch(const QString &account, int ms)
{
    run([&] {
        if (m_host)
            m_host->serviceState().delayNextBoardFetch(account, ms);
    });
}

void LessonServices::refuseBoardSaves(const QString &account, const QString &shapeId)
{
    run([&] {
        if (m_host)
            m_host->serviceState().refuseBoardSaves(account, shapeId);
    });
}

void LessonServices::keepBoardSaves(const QString &account)
{
    run([&] {
        if (m_host)
            m_host->serviceState().keepBoardSaves(account);
    });
}

void LessonServices::setDeliveryDelay(int ms)
{
    run([&] {
        if (m_host)
            m_host->serviceState().setDeliveryDelayMs(ms);
    });
}

// Holds for the running host only: m_options is not changed, so after a stop and a start the
// lifetime from the options applies again.
void LessonServices::setTokenLifetime(qint64 ms)
{
    run([&] {
        if (m_host)
            m_host->serviceState().setTokenLifetimeMs(ms);
    });
}

void LessonServices::setMediaQueueBound(qint64 bytes)
{
    run([&] {
        if (m_host)
            m_host->media()->setQueueBound(bytes);
    });
}

void LessonServices::setClock(std::function<qint64()> nowMs)
{
    run([&] {
        if (m_host)
            m_host->serviceState().setClock(nowMs);
    });
}

void LessonServices::clockMoved()
{
    run([&] {
        if (m_host)
            m_host->media()->clockMoved();
    });
}

void LessonServices::sharePicture(const QString &roomId)
{
    run([&] {
        if (m_host) {
            ServiceState &state = m_host->serviceState();
            // The address is built from the host's own HTTP base, so it is made anew for the port
            // in use.
            state.setSharedPicture(roomId, state.httpBase() + QStringLiteral("/pictures/") + m_fixture.picture.name);
        }
    });
}

void LessonServices::setWebPackage(const QString &version, const QString &url)
{
    run([&] {
        if (m_host)
            m_host->serviceState().setWebPackage(
                QJsonObject {{QStringLiteral("version"), version}, {QStringLiteral("downLoadUrl"), url}});
    });
}

void LessonServices::setLatestUpdate(const QJsonObject &answer)
{
    run([&] {
        if (m_host)
            m_host->serviceState().setLatestUpdate(answer);
    });
}

bool LessonServices::holdCourseVideo(const QString &roomId, const QString &name, qint64 bytes)
{
    bool held = false;
    run([&] {
        // Both names become parts of a file path, so they are checked before the path is made. The
        // returns leave only this lambda, with held still false.
        if (!m_host || !isPlainName(roomId) || !isPlainName(name) || bytes < 0)
            return;
        ServiceState &state = m_host->serviceState();
        const QString path = state.courseVideoPath(roomId, name);
        QFile stored(path);
        // Opening for writing empties a file that is there already, and resize then extends it
        // with zeros to the asked length.
        if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !stored.open(QIODevice::WriteOnly)
            || !stored.resize(bytes))
            return;
        // Recorded only after the file has its size, so the count matches what is stored: for
        // 5000000000 bytes, held is 5000000000 too. The index operator adds the entry if there is
        // none.
        ServiceState::CourseVideo &video = state.courseVideos()[ServiceState::courseVideoKey(roomId, name)];
        video.roomId = roomId;
        video.held = bytes;
        held = true;
    });
    return held;
}
