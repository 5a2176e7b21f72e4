// The document view's pages: showing, turning, conversion states, closing,
// restoring, rotating, and pictures shared over the page.

#include "documentwidget.h"

#include "boardparts.h"
#include "docpagewidget.h"
#include "log/tavrolog.h"
#include "mainboardsync.h"
#include "olmodocumentoperate.h"
#include "olmodocumentstatuswidget.h"
#include "pagefitting.h"
#include "pageretrywidget.h"
#include "picturesharingmanager.h"
#include "session/sessioninfo.h"
#include "tavrodocmanager.h"
#include "ui_documentwidget.h"
#include "util/commonutils.h"
#include "util/screenscale.h"
#include "warningpopup.h"
#include "widgets/popupinforwidget.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMovie>
#include <QPushButton>

#include <nyDraw/drawpanel.h>

// Redraws whatever page the model calls active; turning, closing, restoring and a finished
// conversion end up here. An active document loads a page image and returns early. An empty file
// id means the main panel, which gets the watermark and the board's writings instead.
void DocumentWidget::showDocActivePage()
{
    // Comes before the checks below, so an old status text fades even when there is no page to
    // show.
    fadeOutStatus();
    hideRetryWhenActive();
    if (!m_model)
        return;
    const QString fileId = m_model->activeDocFileId();
    const int total = m_model->activePageCount();
    const int page = m_model->activePage();
    if (total < 1 || page < 0 || page >= total)
        return;

    // page is 0-based and the bar 1-based: with 5 pages, page 0 disables previous and reads 1, and
    // page 4 disables next because 4 + 1 equals the total.
    m_pageBar->setPrevEnabled(page > 0);
    m_pageBar->setNextEnabled(page + 1 != total);
    m_pageBar->setPageInfo(page + 1, total);

    if (!fileId.isEmpty()) {
        m_pageWidget->setCurrentPage(page);
        requestPageImage(m_model->getDocPagePath(page, QString()));
        TLOG_INFO(
            QStringLiteral("show active doc fileid = %1,page = %2,total page = %3.").arg(fileId).arg(page).arg(total));
        return;
    }
    showWatermark();
    // The recording room takes its writings from local storage after a delay; elsewhere the
    // synchroniser fetches them at once.
    if (isRecordingRoom())
        afterDelay(m_services.timings.localLoadDelayMs, [this] { m_synchronizer->loadLocal(); });
    else
        m_synchronizer->sync();
    m_drawPanel->viewport()->update();
}

// Starts the spinner, writes the resized address into the model and then hands the local path to
// the page widget. Needs m_model, which showDocActivePage has checked.
void DocumentWidget::requestPageImage(const QString &localPath)
{
    m_loadingMovie->start();
    m_loadingLabel->show();
    m_loadingLabel->raise();
    // Without both target dimensions no resize query can be built, so the model keeps its address.
    // Showing a page again does not stack queries, since resizedPageUrl returns an address that
    // already has one unchanged.
    if (m_targetWidth != 0 && m_targetHeight != 0) {
        const int page = m_model->activePage();
        const QString url = PageFitting::resizedPageUrl(m_model->getDocPageUrl(page, QString()),
                                                        m_model->activePageSize(), m_targetWidth, m_targetHeight);
        m_model->setDocPageUrl(page, url, QString());
    }
    m_pageWidget->setImagePath(localPath);
}

// The common way to another page for the buttons and the typed number. The model changes first,
// then the peer is told, the state is saved and the view redrawn from the model.
void DocumentWidget::turnToPage(int page)
{
    if (!m_model)
        return;
    // A document's pages can be turned only once it is converted; the main panel has no conversion
    // and passes.
    if (!m_model->isNullActiveDoc() && m_model->activeDocConvertStatus() != ConvertConverted)
        return;
    const int total = m_model->activePageCount();
    // Lets the callers pass active page plus or minus one unchecked: next on the last of 5 pages
    // asks for 5 and is dropped. A second request for the page just set also ends here, with
    // nothing sent.
    if (page == m_model->activePage() || page < 0 || page >= total)
        return;
    // The main panel and the document keep separate page numbers, each with its own command to the
    // peer.
    if (m_model->isNullActiveDoc()) {
        m_model->setMainPanelPage(page);
        m_model->sendMainPanelPage(page);
    } else {
        m_model->setActiveDocPage(page, QString());
        m_model->sendActiveDocPage();
    }
    m_model->save();
    showDocActivePage();
    setFocus(Qt::OtherFocusReason);
}

void DocumentWidget::onBtnNextPage()
{
    if (m_model)
        turnToPage(m_model->activePage() + 1);
}

void DocumentWidget::onBtnPreviousPage()
{
    if (m_model)
        turnToPage(m_model->activePage() - 1);
}

// The role is checked here for a typed number; the previous and next buttons are instead hidden
// from a student by resetPageBar.
void DocumentWidget::onSetActivePage(int page)
{
    if (isTeacher())
        turnToPage(page);
}

// The same id only redraws the page. For another one a teacher's old document is closed without a
// way back, and the new one appears once onConvertDocStatus reports it converted.
void DocumentWidget::onChangeActiveDoc(const QString &old_fileId, const QString &new_fileId)
{
    TLOG_INFO(QStringLiteral("change active oldFileid = %1,newFileid = %2").arg(old_fileId, new_fileId));
    if (old_fileId == new_fileId) {
        showDocActivePage();
        return;
    }
    showStatusText(QStringLiteral("正在查询文件状态，请稍后..."));
    if (isTeacher() && !old_fileId.isEmpty()) {
        closeActiveDoc(false);
        // Lets the student drop the old document before the new one is
        // announced. Events run meanwhile: the window may close.
        const QPointer<DocumentWidget> alive(this);
        waitWithEvents(m_services.timings.teacherCloseWaitMs);
        if (!alive)
            return;
    }
    // Has to follow closeActiveDoc, which shows the bar again. It stays hidden until the new
    // document is converted.
    m_pageBar->hide();
}

// The popup is made on first use and then reused, so progress reports replace the text in place.
void DocumentWidget::showStatusText(const QString &text)
{
    if (!m_statusPopup)
        m_statusPopup = new PopupInforWidget(this, PopupSpinnerBesideText, true, false);
    m_statusPopup->setText(text);
    m_statusPopup->show();
    m_statusPopup->raise();
}

// Keeps one popup for all warnings, so a new text replaces the one still showing. Without
// boardParts no warning appears.
void DocumentWidget::showWarning(const QString &text)
{
    if (!m_warningPopup && m_services.boardParts) {
        m_warningPopup = m_services.boardParts->createWarningPopup(QStringLiteral("提示"), QString(),
                                                                   QStringLiteral("确定"), QString(), this);
        if (m_warningPopup)
            m_warningPopup->setColorStyle(0);
    }
    if (!m_warningPopup)
        return;
    m_warningPopup->setTips(text);
    m_warningPopup->show();
    m_warningPopup->raise();
}

// Makes a fresh popup on each call. It deletes itself when closed, so a caller must not hold the
// bare pointer beyond that, and must expect null when none could be made.
WarningPopup *DocumentWidget::popUp(const QString &tips, const QString &cancelText, QWidget *parent)
{
    if (!m_services.boardParts)
        return nullptr;
    WarningPopup *popup = m_services.boardParts->createWarningPopup(QStringLiteral("提示"), tips,
                                                                    QStringLiteral("确认"), cancelText, parent);
    if (!popup)
        return nullptr;
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setColorStyle(0);
    popup->show();
    popup->raise();
    return popup;
}

void DocumentWidget::showFailurePopup()
{
    popUp(QStringLiteral("请关闭和Orbi无关的软件"), QString(), popupHost());
}

void DocumentWidget::fadeOutStatus()
{
    if (m_statusPopup && m_statusPopup->isVisible())
        m_statusPopup->fadeOut(false);
}

void DocumentWidget::stopLoading()
{
    m_loadingLabel->hide();
    m_loadingMovie->stop();
}

// The retry panel stays up while another window is active, so it is still there when the user
// comes back.
void DocumentWidget::hideRetryWhenActive()
{
    if (window() == QApplication::activeWindow())
        m_retryWidget->hide();
}

// Besides setting who may turn, this disables both buttons and sets the numbers to 0 of 0.
// showDocActivePage has to run afterwards to fill them in.
void DocumentWidget::resetPageBar()
{
    m_pageBar->setTurningAllowed(isTeacher());
}

void DocumentWidget::emitMappingRect(const QRect &rect)
{
    TLOG_KEY(QStringLiteral("emit HandWritting mapping rect, rect: %1,%2,%3,%4")
                 .arg(rect.x())
                 .arg(rect.y())
                 .arg(rect.width())
                 .arg(rect.height()));
}

// Reports for any document but the active one are dropped after logging, so a late one cannot
// disturb the page shown now.
void DocumentWidget::onConvertDocStatus(const QString &fileId, ConvertStatus status, const QString &error, int total,
                                        int page)
{
    TLOG_INFO(QStringLiteral("convert doc status fileId = %1,status = %2,error = %3, total = %4,page = %5")
                  .arg(fileId)
                  .arg(int(status))
                  .arg(error)
                  .arg(total)
                  .arg(page));
    if (!m_model || !m_model->isActiveDocFileId(fileId))
        return;
    // An error text outweighs the status: the document is closed and forgotten even if the status
    // says converted.
    if (!error.isEmpty()) {
        fadeOutStatus();
        showWarning(QStringLiteral("文件转换失败：%1").arg(error));
        closeActiveDoc(false);
        m_model->save();
        return;
    }
    switch (status) {
    case ConvertWaiting:
        showStatusText(QStringLiteral("文件转换等待中，请稍候……"));
        break;
    case ConvertConverting:
        // Page 3 of 8 shows as 37 %. The last % has no digit after it, so arg leaves it in the
        // text.
        showStatusText(QStringLiteral("%1%2 %")
                           .arg(QStringLiteral("文件转换中，已完成："))
                           .arg(PageFitting::conversionPercent(page, total)));
        break;
    case ConvertFailed:
        fadeOutStatus();
        showWarning(QStringLiteral("文件转换失败"));
        closeActiveDoc(false);
        m_model->save();
        break;
    case ConvertConverted:
        fadeOutStatus();
        // While a picture lies over the page, the document is neither drawn nor announced;
        // closePicture does that through restorDoc.
        if (!isPictureShown()) {
            m_tabletHintPending = true;
            showDocActivePage();
            m_model->sendActiveDocInfo();
            if (isTeacher()) {
                m_operateBar->show();
                m_operateBar->raise();
                m_recoverButton->hide();
                m_model->leaveMainPanel();
                m_model->save();
                emit sigRecoverButtonHide(true);
            }
        }
        m_pageBar->show();
        break;
    default:
        break;
    }
}

// With canRestore the document stays stored behind the main panel; without it the model forgets
// it. Both ways the view returns to the unrotated layout and draws the main panel's page.
void DocumentWidget::closeActiveDoc(bool canRestore)
{
    TLOG_INFO(QStringLiteral("close active doc canrestore = %1.").arg(canRestore ? 1 : 0));
    m_pageShown = false;
    m_isVertical = false;
    stopLoading();
    if (m_model) {
        // Sent before the model changes, while the document to be closed is still the active one
        // there.
        m_model->sendCloseDocCommands(!canRestore);
        if (canRestore) {
            m_model->showMainPanel();
            if (isTeacher())
                emit sigRecoverButtonHide(false);
        } else {
            m_model->clearActiveDoc();
        }
    }
    // Empties the page numbers; the showDocActivePage call at the end fills them from the model's
    // new state, so it must stay last.
    resetPageBar();
    m_pageBar->show();
    layoutScrollArea(false);
    resizePageArea(m_ui->scrollArea->width(), m_ui->scrollArea->height());
    m_operateBar->hide();
    m_recoverButton->hide();
    hideRetryWhenActive();

    TLOG_INFO(QStringLiteral("close active doc."));
    emitMappingRect(geometry());
    emit sigVerticalChanged(false);
    emit sigDrawingSizeChanged(scrollAreaRect());
    if (m_model)
        m_model->sendMainPanelPage(m_model->activePage());
    showDocActivePage();
}

// Brings the stored document back on this side only and ignores its argument. Telling the peer is
// left to the callers, onRestorActiveDoc and closePicture.
void DocumentWidget::restorDoc(QString)
{
    if (isPictureShown() || !m_model)
        return;
    TLOG_KEY(QStringLiteral("restor doc."));
    m_tabletHintPending = true;
    m_model->leaveMainPanel();
    showDocActivePage();
    if (isTeacher()) {
        m_operateBar->show();
        m_operateBar->raise();
        m_recoverButton->hide();
        emit sigRecoverButtonHide(true);
    }
    // turnToPage refuses a document that is not converted, so the bar is hidden for it too.
    m_pageBar->setVisible(m_model->activeDocConvertStatus() == ConvertConverted);
    emitMappingRect(scrollAreaRect());
    emit sigVerticalChanged(m_isVertical);
    emit sigDrawingSizeChanged(scrollAreaRect());
}

// Lays the page out anew only if the direction really changes and a document is active. Otherwise
// the direction is just remembered, and under a picture the call is ignored.
void DocumentWidget::rotateDoc(bool vertical)
{
    if (isPictureShown())
        return;
    if (vertical != m_isVertical && m_model && !m_model->isNullActiveDoc()) {
        m_isVertical = vertical;
        m_tabletHintPending = true;
        adaptationA4Size();
        TLOG_KEY(QStringLiteral("rotate doc."));
        showTabletHint();
        return;
    }
    m_isVertical = vertical;
}

void DocumentWidget::onRestorActiveDoc()
{
    restorDoc(QString());
    m_model->sendRestorDocCommands();
    m_model->sendActiveDocInfo();
}

// Announces and redraws the main panel's page; with a document active it does nothing, so the
// document's page is not sent as the panel's.
void DocumentWidget::onShowMainPanelPage()
{
    if (isPictureShown() || !m_model->isNullActiveDoc())
        return;
    m_model->sendMainPanelPage(m_model->activePage());
    showDocActivePage();
}

// The file name up to its first dot serves as the picture's id: ab12.png gives ab12. A path with
// the id already shown is ignored.
void DocumentWidget::onPicturePath(const QString &path)
{
    const QString id = QFileInfo(path).baseName();
    if (!m_services.session || id == m_services.session->pictureId())
        return;
    m_services.session->setPictureId(id);
    onGetImagePage(path, true);
    m_closePictureButton->show();
    m_closePictureButton->raise();
    m_pageBar->hide();
    m_operateBar->hide();
    const QRect area = m_ui->scrollArea->geometry();
    // QRect::right() is one less than the true edge, hence the + 1. For an area from 0 with width
    // 800, a button 30 wide and a scaled gap of 15, x becomes 755.
    m_closePictureButton->move(area.right() + 1 - m_closePictureButton->width() - scaledWidth(15),
                               area.top() + scaledHeight(15));
    stopLoading();
}

void DocumentWidget::closePicture()
{
    // Id and button go first, because restorDoc does nothing while a picture counts as shown.
    // Clearing the id also lets the same picture be opened again.
    if (m_services.session)
        m_services.session->setPictureId(QString());
    m_closePictureButton->hide();
    m_pageBar->show();
    if (!m_model)
        return;
    // Without an active document the main panel is shown again, and a stored document stays
    // restorable. Otherwise the document under the picture is redrawn and announced.
    if (m_model->isNullActiveDoc()) {
        closeActiveDoc(!m_model->storedDocFileId().isEmpty());
    } else {
        restorDoc(QString());
        m_model->sendActiveDocInfo();
    }
    // closeActiveDoc has hidden this button, so it is shown again for a teacher who still has a
    // stored document to return to.
    if (isTeacher() && !m_model->storedDocFileId().isEmpty() && m_model->isMainPanelShown())
        m_recoverButton->show();
}
