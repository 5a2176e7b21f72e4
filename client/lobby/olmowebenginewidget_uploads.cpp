// The web shell's part in the course video uploads, the recorder's failure
// and the playback lists: the header's upload indicator, the reminder list,
// and the popups.
#include "log/tavrolog.h"
#include "olmoremaindwidget.h"
#include "olmowebengineheaderwidget.h"
#include "olmowebenginewidget.h"
#include "playbacklist.h"
#include "popupwarningwidget.h"
#include "widgets/popupinforwidget.h"

#include <QPointer>

namespace {
// The one recorder-failure popup of the process, while it is open.
QPointer<PopupWarningWidget> g_recordFailedPopup;
} // namespace

// Offset 50 of 200 gives 25. An offset at or past the total counts as 100, which also keeps an
// empty file (0 of 0) from dividing by zero.
void OlmoWebEngineWidget::slotShowSpeed(const QString &fileName, qint64 offset, qint64 totalSize)
{
    Q_UNUSED(fileName)
    const qint64 percent = offset < totalSize ? offset * 100 / totalSize : 100;
    if (m_loggedIn)
        m_header->setCommitVisible(true);
    m_header->startCommitAnimation();
    // One file at 100 percent is not enough: the bridge must also report that nothing is
    // uploading. Until then the animation keeps running and the reminder list stays as it is.
    if (percent >= 100 && !m_bridge->isUploading()) {
        m_header->endCommitAnimation(true);
        m_remaind->hide();
    }
}

void OlmoWebEngineWidget::showUploadFailure()
{
    m_header->setCommitVisible(true);
    m_header->startCommitAnimation();
    m_header->endCommitAnimation(false);
}

void OlmoWebEngineWidget::slotRetryCommite(bool bCommiteFile)
{
    // True means that a video file failed, which the header shows. False means that the video's
    // information failed, which gets a popup offering a retry.
    if (bCommiteFile) {
        // Remembered: a user who signs in later sees it then.
        m_uploadFailed = true;
        if (m_loggedIn)
            showUploadFailure();
        return;
    }
    // Made at the first failure and reused afterwards, so the click is connected once and one
    // click restarts the information commit once.
    if (!m_infoRetryPopup) {
        m_infoRetryPopup = new PopupInforWidget(this, PopupTextWithRetry, true, false);
        m_infoRetryPopup->setObjectName(QStringLiteral("infoRetryPopup"));
        connect(m_infoRetryPopup, &PopupInforWidget::sigBtnClicked, this, [this] {
            m_infoRetryPopup->fadeOut(false);
            m_bridge->restartInfoCommit();
        });
    }
    m_infoRetryPopup->setText(QStringLiteral("视频信息上传失败，请重试"));
    m_infoRetryPopup->show();
}

void OlmoWebEngineWidget::slotCommiteStop(bool bStop)
{
    m_header->setCommitVisible(!bStop);
}

void OlmoWebEngineWidget::slotEnter()
{
    TLOG_INFO(QStringLiteral("Is Uploading Video Record, close later."));
    m_remaind->setFocus();
    m_remaind->show();
}

void OlmoWebEngineWidget::slotUploadAgain(const QString &fileName)
{
    // The indicator runs from the click on, before the retried upload reports any progress through
    // slotShowSpeed.
    m_header->setCommitVisible(true);
    m_header->startCommitAnimation();
    m_bridge->retryUpload(fileName);
}

void OlmoWebEngineWidget::onRecordFailed()
{
    // Nothing is shown while the window is hidden, and repeated failures add no second popup while
    // one is open.
    if (!isVisible() || g_recordFailedPopup)
        return;
    auto *popup = new PopupWarningWidget(
        QStringLiteral("录制异常"), QStringLiteral("很抱歉，录制功能异常，您可以正常上课，但您的课程将不会被录制！"),
        QStringLiteral("确定"), this);
    popup->setObjectName(QStringLiteral("recordFailedPopup"));
    popup->setColorStyle(PopupWarningWidget::OrangeStyle);
    popup->hideCloseButton();
    connect(popup, &PopupWarningWidget::sigOkClicked, popup, [popup] {
        // deleteLater leaves the popup alive until control returns to the event loop. Blocking its
        // signals keeps a second click from running this handler again, and clearing the pointer
        // at once lets the next failure open a new popup.
        popup->blockSignals(true);
        popup->deleteLater();
        g_recordFailedPopup = nullptr;
    });
    g_recordFailedPopup = popup;
    popup->show();
}

void OlmoWebEngineWidget::onPlaybackList(bool isSuccess, int errCode, const QString &errString,
                                         const QJsonDocument &response)
{
    const PlaybackList list = PlaybackList::read(isSuccess, response);
    // A well-formed list, empty or not, is the page's business.
    if (list.status == PlaybackList::Listed)
        return;
    TLOG_ERROR(list.logText(errCode, errString, response));
    auto *popup = new PopupWarningWidget(QString(), list.popupText(), QStringLiteral("确定"), this);
    popup->setObjectName(QStringLiteral("playbackPopup"));
    popup->setColorStyle(PopupWarningWidget::OrangeStyle);
    // No member keeps this popup, so it must delete itself on closing; otherwise each bad reply
    // would leave one behind until the window goes.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->show();
}
