// The document commands the peer sends (module 32), as the document view
// carries them out.

#include "documentwidget.h"

#include "log/tavrolog.h"
#include "picturesharingmanager.h"
#include "tavrodocmanager.h"

#include <QPushButton>

void DocumentWidget::showPicture(QString payload)
{
    if (payload == QLatin1String("close") && m_closePictureButton) {
        closePicture();
        return;
    }
    if (m_pictureManager)
        m_pictureManager->downloadPicture(payload);
}

void DocumentWidget::playTo(QString json)
{
    // A student looking at a shared picture ignores page commands; the teacher's side does not.
    if (!m_model || (!isTeacher() && isPictureShown()))
        return;
    if (m_model->playTo(json))
        showDocActivePage();
}

void DocumentWidget::openByFileIdAndPlayTo(QString json)
{
    if (!m_model || (!isTeacher() && isPictureShown()))
        return;
    // A document that opens arrives through onChangeActiveDoc.
    if (m_model->openByFileIdAndPlayTo(json).isEmpty() && !m_model->isNullActiveDoc())
        closeActiveDoc(true);
}

void DocumentWidget::syncRemote()
{
    TLOG_INFO(QStringLiteral("syncRemote"));
    if (!m_model)
        return;
    // A visible recover button stands for a closed document, so the peer is told to close, with
    // restoring allowed.
    if (m_recoverButton && m_recoverButton->isVisible()) {
        m_model->sendCloseDocCommands(true);
    } else {
        if (!m_model->storedDocFileId().isEmpty())
            m_model->sendRestorDocCommands();
        m_model->sendActiveDocInfo();
    }
    // Without an active document the peer needs the blank board's page number as well.
    if (m_model->isNullActiveDoc())
        m_model->sendMainPanelPage(m_model->activePage());
    m_model->sendRotate(m_isVertical);
}

void DocumentWidget::closeDocument(bool isClean)
{
    if (isTeacher() || isPictureShown())
        return;
    // The flag is inverted: a clean close leaves nothing to restore.
    closeActiveDoc(!isClean);
}

void DocumentWidget::showMainPanelPage(int page)
{
    // Blank board pages count only while no document is active.
    if (!m_model || !m_model->isNullActiveDoc() || isPictureShown())
        return;
    m_model->setMainPanelPage(page);
    showDocActivePage();
}
