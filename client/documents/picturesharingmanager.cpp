/*
 * Leads a time stamp to a local picture file in two stages, each guarded by its own flag.
 * getPicture starts a request cycle under m_requesting, which repeats until the service names a
 * url; downloadPicture then checks that url and fetches it under m_downloading, unless the file
 * already exists. Asks that arrive while a stage is busy are folded into one retry timer per
 * stage, and the newest wins. The result leaves through sigPicturePath or sigGetPictureFailed.
 */
#include "picturesharingmanager.h"

#include "http/serviceconfig.h"
#include "http/tavrohttp.h"
#include "log/tavrolog.h"
#include "picturefilename.h"
#include "session/apppaths.h"
#include "session/sessioninfo.h"
#include "tavrofiledownloaderhttp.h"

#include <QDebug>
#include <QFileInfo>
#include <QJsonObject>
#include <QTimer>
#include <QUrl>

namespace {
constexpr int kAttempts = 3;
// Equals the default of m_attemptTimeoutMs, which is handed to the downloader as well before it
// starts.
constexpr int kAttemptTimeoutSeconds = 60;

QString encoded(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}
} // namespace

PictureSharingManager::PictureSharingManager(SessionInfo *session, DownloadFactory *factory, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_factory(factory)
    , m_signedApi(new TavroHttp(this))
{
    m_downloadRetry.setSingleShot(true);
    m_downloadRetry.setInterval(m_retryIntervalMs);
    connect(&m_downloadRetry, &QTimer::timeout, this, &PictureSharingManager::downloadPendingPicture);
    m_askRetry.setSingleShot(true);
    m_askRetry.setInterval(m_retryIntervalMs);
    // Reads m_timeStamp when the timer fires, so the retry asks for the newest stamp and not the
    // one that started the timer.
    connect(&m_askRetry, &QTimer::timeout, this, [this] { getPicture(m_timeStamp); });
}

PictureSharingManager::~PictureSharingManager()
{
    if (m_downloader) {
        // Disconnected before stop, so that whatever stop may signal cannot reach a manager that
        // is being destroyed.
        disconnect(m_downloader, nullptr, this, nullptr);
        m_downloader->stop();
        m_downloader->deleteLater();
    }
}

void PictureSharingManager::setRetryIntervalMs(int intervalMs)
{
    m_retryIntervalMs = intervalMs;
    m_downloadRetry.setInterval(intervalMs);
    m_askRetry.setInterval(intervalMs);
}

QString PictureSharingManager::roomId() const
{
    const SessionData *data = m_session ? m_session->data() : nullptr;
    return data ? data->roomId : QString();
}

// The stamp is stored before the checks, because a running cycle picks it up from m_timeStamp. An
// empty stamp starts nothing and lets a failing cycle end at its next retry.
void PictureSharingManager::getPicture(const QString &timeStamp)
{
    TLOG_INFO(QStringLiteral("timeStamp:") + timeStamp);
    m_timeStamp = timeStamp;
    if (timeStamp.isEmpty())
        return;
    if (!m_requesting) {
        m_requesting = true;
        requestPictureInfo(timeStamp);
        return;
    }
    // A cycle runs: its next try asks for the newest time stamp, and should it
    // answer an older one, one retry asks again, however many asks came.
    if (!m_askRetry.isActive())
        m_askRetry.start();
}

void PictureSharingManager::requestPictureInfo(const QString &timeStamp)
{
    TLOG_INFO(QStringLiteral("access"));
    if (timeStamp.isEmpty())
        return;
    qDebug() << "requestPictureInfo" << timeStamp;
    // Remembered apart from m_timeStamp, which may move on before the reply comes; the reply
    // handler compares the two.
    m_requestedTimeStamp = timeStamp;
    // Room id and time stamp are encoded: "&", "#" or a blank arrive as sent.
    const QString url = ServiceConfig::serviceUrl(
        ServiceConfig::ServicePath::AdminPlatform,
        QStringLiteral("getQrImagesUrl?roomId=%1&timeStamp=%2").arg(encoded(roomId()), encoded(timeStamp)));
    nyReply *reply = m_signedApi->get(url, m_requestTimeoutMs, 0);
    connect(reply, &nyReply::finished, this, &PictureSharingManager::onRequestPictureInfo);
    connect(reply, &nyReply::finished, reply, &QObject::deleteLater);
}

// A reply that succeeds but names no url counts as a failure and is asked again. The number of
// tries has no limit.
void PictureSharingManager::onRequestPictureInfo(bool isSuccess, int errCode, const QString &errString,
                                                 const QJsonDocument &data)
{
    TLOG_INFO(QStringLiteral("access"));
    const QString url = data.object().value(QStringLiteral("data")).toString();
    if (isSuccess && !url.isEmpty()) {
        // Cleared before the signal, so a slot that calls getPicture from it starts a new cycle at
        // once.
        m_requesting = false;
        // If stamp A was requested and B came meanwhile, the two differ and the timer is left
        // running to ask for B.
        if (m_requestedTimeStamp == m_timeStamp)
            m_askRetry.stop(); // every ask is answered
        emit sigPictureUrl(url);
        downloadPicture(url);
        return;
    }
    TLOG_ERROR(QStringLiteral("Error, errCode=%1, errStr=%2, data=%3")
                   .arg(errCode)
                   .arg(errString, QString::fromUtf8(data.toJson(QJsonDocument::Indented))));
    // m_requesting stays set during the wait, so no second cycle can start. With this object as
    // context, the call is dropped if the manager is destroyed first.
    QTimer::singleShot(m_retryIntervalMs, this, [this] {
        if (m_timeStamp.isEmpty())
            m_requesting = false;
        else
            requestPictureInfo(m_timeStamp);
    });
}

// Ends in one of four ways: refusal, a file already on disk, a put-off, or a started download. The
// refusal check comes before m_url and m_path are set, so a refused address leaves the state of a
// running download alone.
void PictureSharingManager::downloadPicture(const QString &url)
{
    qDebug() << "downloadPicture"
             << " url:" << url;
    TLOG_INFO(QStringLiteral("access ") + url);
    if (url.isEmpty())
        return;
    // The address may come from the peer: no other scheme, and no name that
    // leaves the temporary folder.
    const QUrl parsed(url);
    const bool webAddress = parsed.scheme() == QLatin1String("http") || parsed.scheme() == QLatin1String("https");
    const QString path = PictureFileName::pathIn(userTempDir(), url);
    if (!webAddress || !ServiceConfig::isAllowedScheme(parsed) || path.isEmpty()) {
        TLOG_ERROR(QStringLiteral("refused picture url:%1").arg(url));
        emit sigGetPictureFailed();
        return;
    }
    m_url = url;
    m_path = path;
    if (QFileInfo::exists(m_path)) {
        // This answers the newest ask: an older one put off must not follow it.
        m_pendingUrl.clear();
        m_downloadRetry.stop();
        TLOG_INFO(m_url + QStringLiteral(" downloaded"));
        emit sigPicturePath(m_path);
        return;
    }
    if (m_downloading) {
        // Overwrites an older waiting url, so of several pictures asked for during one download
        // only the last is fetched. If the download still runs when the timer fires, the url lands
        // here again and waits another interval.
        m_pendingUrl = url;
        if (!m_downloadRetry.isActive())
            m_downloadRetry.start();
        return;
    }
    m_downloading = true;
    // Asks for a scaled copy once the view size is known: at width 800 a url ending in a.png gets
    // ?x-oss-process=image/resize,w_800/sharpen,100. The height only has to be set. The local path
    // was taken from the plain url, so the file name is unaffected.
    if (m_viewWidth != 0 && m_viewHeight != 0 && !m_url.contains(QLatin1String("?x-oss-process")))
        m_url = QStringLiteral("%1?x-oss-process=image/resize,w_%2/sharpen,100").arg(m_url).arg(m_viewWidth);
    if (m_downloader)
        return;
    TLOG_INFO(QStringLiteral("download url:%1, path:%2").arg(m_url, m_path));
    emit sigReadyPicDown();
    // Kept apart from m_path, which a later ask changes while this download still writes here.
    m_downloadPath = m_path;
    m_downloader = new TavroFileDownloaderHttp(m_factory, m_url, m_path, QString(), kAttempts, kAttemptTimeoutSeconds);
    m_downloader->setAttemptTimeoutMs(m_attemptTimeoutMs);
    connect(m_downloader, &TavroFileDownloaderBase::sigFinished, this,
            &PictureSharingManager::onDownloadPictureFinished);
    connect(m_downloader, &TavroFileDownloaderBase::sigProgress, this,
            &PictureSharingManager::onDownloadPictureProgress);
    m_downloader->start();
}

void PictureSharingManager::downloadPendingPicture()
{
    // Copied and cleared first, because downloadPicture may store the same url again when it has
    // to wait.
    const QString url = m_pendingUrl;
    m_pendingUrl.clear();
    downloadPicture(url);
}

void PictureSharingManager::setViewSize(int width, int height)
{
    m_viewWidth = width;
    m_viewHeight = height;
}

void PictureSharingManager::deleteDownHttp()
{
    TLOG_INFO(QStringLiteral("delete downloader."));
    if (!m_downloader)
        return;
    disconnect(m_downloader, nullptr, this, nullptr);
    // Deferred: this runs inside the downloader's own signal.
    m_downloader->deleteLater();
    m_downloader = nullptr;
}

// Called once per attempt. With total 3, a failure at count 1 or 2 keeps the downloader and
// m_downloading; only the failure at count 3 is reported and cleans up.
void PictureSharingManager::onDownloadPictureFinished(const QString &, bool isSuccess, const QString &error, int count,
                                                      int total)
{
    TLOG_INFO(QStringLiteral("down finish id = %1,isSsuccess = %2,error = %3,count = %4,total = %5.")
                  .arg(QString())
                  .arg(isSuccess ? 1 : 0)
                  .arg(error)
                  .arg(count)
                  .arg(total));
    if (isSuccess) {
        // The file this download wrote, even when another picture was asked
        // for meanwhile, unless that newer picture has been shown already.
        const bool newerShown = m_downloadPath != m_path && m_pendingUrl.isEmpty();
        if (newerShown)
            TLOG_INFO(QStringLiteral("%1 is not shown: a newer picture is").arg(m_downloadPath));
        else
            emit sigPicturePath(m_downloadPath);
    } else if (count >= total) {
        emit sigGetPictureFailed();
    } else {
        return; // the next attempt is on its way
    }
    deleteDownHttp();
    // Cleared last: a slot that asks for another picture from the signals above finds the download
    // still running and is put off.
    m_downloading = false;
}

void PictureSharingManager::onDownloadPictureProgress(const QString &, qlonglong, qlonglong, int, int) { }
