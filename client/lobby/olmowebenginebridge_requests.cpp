// The pages' requests for playback, documents, the device check and the
// update page, the mask layer and the upload pause; and what the web shell
// window asks of the bridge about them.
#include "olmowebenginebridge.h"

#include "appautoupdate.h"
#include "basisinspectwidget.h"
#include "http/nyreply.h"
#include "http/tavrohttp.h"
#include "log/tavrolog.h"
#include "pageurl.h"
#include "playbackrequest.h"
#include "uploadqueue.h"

#include <QDesktopServices>
#include <QTimer>

namespace {

// Hands a page's address to the desktop's handler when it is a web address.
void openWebAddress(const QString &text)
{
    // An empty result is the refusal: only text that parses as an http or https address goes on to
    // the desktop, so a local path sent by a page is logged and dropped.
    const QUrl url = PageUrl::webAddress(text);
    if (url.isEmpty()) {
        TLOG_ERROR(QStringLiteral("refused to open %1: not an http or https address").arg(text));
        return;
    }
    QDesktopServices::openUrl(url);
}

} // namespace

// The end of the text decides, and case counts: lesson.mp4 is left to the page, lesson.html goes
// through openWebAddress(). The page gets the same done() answer even when the address was
// refused.
QVariant OlmoWebEngineBridge::playback(const QVariant &url)
{
    const QString text = url.toString();
    TLOG_INFO(QStringLiteral("Playback, url: %1").arg(text));
    // The page plays a video file itself.
    if (!text.endsWith(QLatin1String(".mp4")))
        openWebAddress(text);
    return done();
}

// Answers the page at once; the list arrives later with the reply's finished signal. A userRole or
// classType that is not a number becomes 0.
QVariant OlmoWebEngineBridge::playback(const QVariant &classCode, const QVariant &lessonNum, const QVariant &schoolId,
                                       const QVariant &userRole, const QVariant &userId, const QVariant &classType)
{
    PlaybackRequest::Page page;
    page.classCode = classCode.toString();
    page.lessonNum = lessonNum.toString();
    page.schoolId = schoolId.toString();
    page.userRole = userRole.toInt();
    page.userId = userId.toString();
    page.classType = classType.toInt();
    TLOG_INFO(QStringLiteral("Playback, classCode: %1, lessonNum: %2, schoolId: %3, userRole: %4, userId: %5, "
                             "nickName: %6")
                  .arg(page.classCode, page.lessonNum, page.schoolId)
                  .arg(page.userRole)
                  .arg(page.userId)
                  .arg(page.classType));

    // The window's slot is looked up by name at run time: renaming onPlaybackList or changing its
    // arguments still compiles, and shows only as the error logged below.
    nyReply *reply = m_http->postJson(PlaybackRequest::endpoint(page.userRole, page.classType),
                                      PlaybackRequest::params(page), 0, 0);
    // The web shell window shows the list, or the failure.
    if (!connect(reply, SIGNAL(finished(bool, int, QString, QJsonDocument)), m_webShell,
                 SLOT(onPlaybackList(bool, int, QString, QJsonDocument))))
        TLOG_ERROR(QStringLiteral("the web shell window does not show playback lists"));
    // deleteLater() waits for the event loop, so the reply is still alive while the window's slot
    // handles the same signal.
    connect(reply, &nyReply::finished, reply, &QObject::deleteLater);
    TLOG_INFO(QStringLiteral("Request play list."));
    return done();
}

QVariant OlmoWebEngineBridge::previewDoc(const QVariant &url)
{
    openWebAddress(url.toString());
    TLOG_INFO(QStringLiteral("preview doc url = %1.").arg(url.toString()));
    return done();
}

QVariant OlmoWebEngineBridge::downloadDoc(const QVariant &url)
{
    // Turned before the address is checked, so files\a.pdf is opened and logged as files/a.pdf.
    const QString text = url.toString().replace(QLatin1Char('\\'), QLatin1Char('/'));
    openWebAddress(text);
    TLOG_INFO(QStringLiteral("down doc url = %1.").arg(text));
    return done();
}

QVariant OlmoWebEngineBridge::inspectBasis()
{
    TLOG_ACTION(QStringLiteral("Click Set Button from H5"));
    return inspectDeviceTest();
}

QVariant OlmoWebEngineBridge::inspectDeviceTest()
{
    // The old wizard goes at once, so that exactly one remains.
    if (m_basisInspect) {
        // Deletion waits for the event loop, so hiding takes the old wizard off the screen before
        // the new one appears.
        m_basisInspect->hide();
        m_basisInspect->deleteLater();
    }
    auto *wizard = new BasisInspectWidget(m_webShell, m_collaborators.engine, m_collaborators.devices);
    connect(wizard, &BasisInspectWidget::sigClose, wizard, &QObject::deleteLater);
    wizard->resize(m_webShell->size());
    wizard->show();
    m_basisInspect = wizard;
    return done();
}

// Replaces an earlier page as inspectDeviceTest() replaces its wizard, and leaves m_autoUpdate on
// the new one for isUpdatePageVisible().
QVariant OlmoWebEngineBridge::inspectUpdate()
{
    if (m_autoUpdate) {
        m_autoUpdate->hide();
        m_autoUpdate->deleteLater();
    }
    auto *page = new AppAutoUpdate(m_webShell, false, m_collaborators.updateEnvironment);
    page->resize(m_webShell->size());
    page->show();
    m_autoUpdate = page;
    return done();
}

bool OlmoWebEngineBridge::isUpdatePageVisible() const
{
    return m_autoUpdate && m_autoUpdate->isVisible();
}

QVariant OlmoWebEngineBridge::setMaskLayer(const QVariant &isShow)
{
    // Only the text "1" turns the mask on; a boolean true converts to "true" and turns it off. The
    // header bar locks its buttons on this signal.
    emit sigMaskLayer(isShow.toString() == QLatin1String("1"));
    return done();
}

QVariant OlmoWebEngineBridge::stopUpload(const QVariant &msec)
{
    const QString text = msec.toString();
    // No value gives the default pause, "1500" gives 1500 ms, and "-5" or text that is not a whole
    // number gives 0, which ends the pause on the next pass of the event loop.
    const int pauseMs = text.isEmpty() ? kDefaultUploadPauseMs : qMax(0, text.toInt());
    TLOG_INFO(QStringLiteral("stopUpload by webview:%1").arg(pauseMs));
    if (m_uploadQueue)
        m_uploadQueue->stopTask();
    // Starting a running timer restarts it, so a second request replaces the remaining pause
    // instead of adding to it.
    m_uploadPauseTimer->start(pauseMs);
    return done();
}

QVariant OlmoWebEngineBridge::startUpload()
{
    TLOG_INFO(QStringLiteral("startUpload by webview"));
    // The running timer is the record of a pause: without one there is nothing to resume, and the
    // queue is not started again.
    if (!m_uploadPauseTimer->isActive())
        return done();
    m_uploadPauseTimer->stop();
    if (m_uploadQueue)
        m_uploadQueue->startTask(kUploadRestartDelayMs);
    return done();
}

void OlmoWebEngineBridge::slotTimeOut()
{
    TLOG_INFO(QStringLiteral("start commite task because of timeout"));
    // Leaves the timer inactive, so a startUpload() that comes after the timeout does not start
    // the queue a second time.
    m_uploadPauseTimer->stop();
    if (m_uploadQueue)
        m_uploadQueue->startTask(kUploadRestartDelayMs);
}

bool OlmoWebEngineBridge::isClassWindowShown() const
{
    // The web shell asks this before it raises itself, so that it does not come up over a class in
    // progress.
    return m_mainWindow && !m_mainWindow->isHidden();
}

void OlmoWebEngineBridge::showPenDebugConsole()
{
    if (!m_mainWindow) {
        TLOG_INFO(QStringLiteral("no class window: no pen point console to show"));
        return;
    }
    // The class window belongs to the classroom, which the lobby reaches by name only.
    if (!QMetaObject::invokeMethod(m_mainWindow, "showPenDebugConsole"))
        TLOG_ERROR(QStringLiteral("the class window shows no pen point console"));
}
