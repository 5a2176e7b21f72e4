/*
 * Joins the window to its class lifecycle and video controller in both directions. Requests from
 * those two arrive through MainWindowHost, which has friend access and acts on the window's
 * widgets, boards and popups. The other way, the window's overrides and slots pass the peer's
 * commands, close requests and status replies on to m_lifecycle or m_video. Boards and the parts
 * factory may be absent; host calls that need them then do nothing or return an empty result.
 */
#include "mainwindow.h"

#include "classroomcovers.h"
#include "classroomhost.h"
#include "imagepopup.h"
#include "log/tavrolog.h"
#include "presenter.h"
#include "session/sessioninfo.h"
#include "util/screenscale.h"
#include "videoenginebase.h"
#include "videomovablewidget.h"
#include "warningpopup.h"
#include "widgets/popupinforwidget.h"

#include <QLabel>
#include <QMdiArea>
#include <QPushButton>

// The window's side of the class lifecycle and the video controller: what
// they ask of the window, and the peer's class-state and camera commands
// handed on to them.

class MainWindowHost : public ClassroomHost
{
public:
    // Keeps a plain pointer: the window owns this host through m_host, so the pointer holds for
    // the host's whole life.
    explicit MainWindowHost(MainWindow *window)
        : m_window(window)
    { }

    QWidget *window() override { return m_window; }

    // Builds the popup, wires its answers to the callbacks and shows it. A null result means that
    // there is no popup and that neither callback will run. A returned object is deleted once
    // answered, so a caller that keeps the pointer must expect it to go.
    QObject *showPopup(const Popup &popup, std::function<void()> onOk, std::function<void()> onCancel) override
    {
        ClassroomParts *parts = m_window->m_collaborators.parts;
        if (!parts)
            return nullptr;
        QObject *part = nullptr;
        QWidget *widget = nullptr;
        // This kind answers with OK only: cancelText and onCancel are not used for it.
        if (popup.kind == Popup::Image) {
            ImagePopup *image = parts->createImagePopup(popup.title, popup.text, popup.okText, m_window);
            if (!image)
                return nullptr;
            image->setColorStyle(0);
            image->setImage(popup.imagePath, QSize(dpiScaledWidth(78), dpiScaledHeight(70)));
            if (popup.countdownSeconds > 0)
                image->startCountdown(popup.countdownSeconds);
            if (popup.closeButtonHidden)
                image->hideCloseButton();
            // The window is the context, so no answer is delivered after it is gone. Calling an
            // empty std::function throws, hence the check.
            QObject::connect(image, &ImagePopup::sigOkClicked, m_window, [onOk] {
                if (onOk)
                    onOk();
            });
            part = image;
            widget = image;
        } else {
            WarningPopup *warning
                = parts->createWarningPopup(popup.title, popup.text, popup.okText, popup.cancelText, m_window);
            if (!warning)
                return nullptr;
            warning->setColorStyle(0);
            if (popup.closeButtonHidden)
                warning->hideCloseButton();
            QObject::connect(warning, &WarningPopup::sigOkClicked, m_window, [onOk] {
                if (onOk)
                    onOk();
            });
            QObject::connect(warning, &WarningPopup::sigCancelClicked, m_window, [onCancel] {
                if (onCancel)
                    onCancel();
            });
            part = warning;
            widget = warning;
        }
        markAsQuestion(widget);
        // Answered once: the popup goes with its answer.
        for (const char *answer : {SIGNAL(sigOkClicked()), SIGNAL(sigCancelClicked())}) {
            // SIGNAL() puts a digit before the signature, so "2sigOkClicked()" becomes
            // "sigOkClicked()" after answer + 1. The lookup skips a signal the popup's class
            // doesn't have, which a string-based connect would only report at run time.
            // deleteLater waits for the event loop, so the callbacks connected above run on a live
            // popup.
            if (part->metaObject()->indexOfSignal(QMetaObject::normalizedSignature(answer + 1)) >= 0)
                QObject::connect(part, answer, widget, SLOT(deleteLater()));
        }
        if (popup.coversClassroom)
            keepOverClassroom(widget, m_window->m_ui.wgtTitleBar);
        widget->show();
        widget->raise();
        return part;
    }

    void showNotice(const QString &text, int durationMs) override
    {
        auto *notice = new PopupInforWidget(m_window, PopupText, true, true);
        notice->setText(text);
        notice->showFor(durationMs);
    }

    void showLoadingPopup(const QString &text, bool show) override { m_window->showLoadingPopup(text, show); }
    void setClassTimeText(const QString &text) override { m_window->m_ui.lblClassStatusTime->setText(text); }
    void adjustToolBarPos(bool isCentered, bool isAnimated) override
    {
        m_window->adjustToolBarPos(isCentered, isAnimated);
    }
    void initPushCardWidget() override { m_window->initPushCardWidget(); }
    void applyMiniBoardOpen(bool open) override { m_window->applyMiniBoardOpen(open); }
    void applyOperationLock(bool locked) override { m_window->applyOperationLock(locked); }

    // The mini board is re-synced only while visible, unlike the onBoards calls below, which reach
    // a hidden one too.
    void reSyncBoards() override
    {
        if (m_window->m_documentView)
            m_window->m_documentView->reSync();
        if (m_window->m_miniBoard && m_window->m_miniBoard->widget()->isVisible())
            m_window->m_miniBoard->reSync();
    }

    void settlePeerOnBoards() override
    {
        onBoards([](auto &board) { board.onPeerGone(); });
    }
    void linkLostOnBoards() override
    {
        onBoards([](auto &board) { board.onLinkLost(); });
    }
    void peerBackOnBoards() override
    {
        onBoards([](auto &board) { board.onPeerBack(); });
    }

    void syncRemoteDocument(bool asTeacher) override
    {
        DocumentViewPart *view = m_window->m_documentView;
        if (!view)
            return;
        // The teacher's side goes through the presenter and does nothing without one; the
        // student's side calls the view itself.
        if (asTeacher) {
            if (Presenter *presenter = view->presenter())
                presenter->syncRemote();
        } else {
            view->onSyncFromRemote();
        }
    }

    QString sharedPictureUrl() override
    {
        return m_window->m_documentView ? m_window->m_documentView->pictureUrl() : QString();
    }
    void onNetworkStatus(int quality) override { m_window->onNetworkStatus(quality); }
    void slotNetworkState(int tx, int rx, int loss, int delay) override
    {
        m_window->slotNetworkState(tx, rx, loss, delay);
    }
    void showConnectionLost(bool lost) override { m_window->showConnectionLost(lost); }
    // close() raises a closeEvent that is not spontaneous, so the window closes instead of asking
    // the lifecycle again.
    void closeWindow() override { m_window->close(); }

private:
    // The document view and the mini board, those the window has.
    template<typename Call> void onBoards(Call call)
    {
        // The generic lambda is instantiated for each board type, so both types need the method it
        // names.
        if (m_window->m_documentView)
            call(*m_window->m_documentView);
        if (m_window->m_miniBoard)
            call(*m_window->m_miniBoard);
    }

    MainWindow *const m_window;
};

std::unique_ptr<ClassroomHost> makeMainWindowHost(MainWindow *window)
{
    return std::make_unique<MainWindowHost>(window);
}

void MainWindow::showLoadingPopup(const QString &text, bool show)
{
    // Made by the first call even if that call asks to hide; the popup is then not visible, so the
    // fade below is skipped. Later calls reuse it.
    if (!m_loadingPopup) {
        m_loadingPopup = new PopupInforWidget(this, PopupSpinnerBesideText, false, false);
        m_loadingPopup->setObjectName(QStringLiteral("loadingPopup"));
        setCoverLayer(m_loadingPopup, CoverLayer::Mask);
        keepOverClassroom(m_loadingPopup, m_ui.wgtTitleBar);
        m_loadingPopup->hide();
    }
    if (show) {
        m_loadingPopup->setText(text);
        m_loadingPopup->show();
        raiseCover(m_loadingPopup);
    } else if (m_loadingPopup->isVisible()) {
        m_loadingPopup->fadeOut(false);
    }
}

void MainWindow::initCameraView()
{
    // The constructor runs initDocumentView before this, so that a document view is found here if
    // there is one; otherwise the camera view gets the document area's viewport.
    QWidget *content = m_documentView ? m_documentView->contentWidget() : m_ui.DocWidgets->viewport();
    m_video->initCameraView(content);
}

void MainWindow::initVideoController()
{
    m_video->initVideoController();
}

void MainWindow::requestClassLiveStatus()
{
    m_lifecycle->requestClassLiveStatus();
}

void MainWindow::onClassLiveStatus(const QString &roomId, const QDateTime &start, const QDateTime &end, int status,
                                   int duration)
{
    m_lifecycle->onClassLiveStatus(roomId, start, end, status, duration);
}

// closeEvent also calls this when the window system asks to close, so both ways take the same
// path.
void MainWindow::onButtonCloseClicked()
{
    m_lifecycle->onButtonCloseClicked();
}

void MainWindow::onQuit()
{
    m_lifecycle->onQuit();
}

// Reached from the peer by way of a command observer. m_lifecycle needs no null check, since the
// destructor detaches the observers before deleting it.
void MainWindow::ClassStart()
{
    m_lifecycle->ClassStart();
}

void MainWindow::ClassStop()
{
    m_lifecycle->ClassStop();
}

void MainWindow::SwtichMiniBoard(QString command)
{
    m_lifecycle->SwtichMiniBoard(command);
}

void MainWindow::RequestMiniBoardStatus()
{
    m_lifecycle->RequestMiniBoardStatus();
}

void MainWindow::SwtichOperation(QString command)
{
    m_lifecycle->SwtichOperation(command);
}

void MainWindow::RequestOperationStatus()
{
    m_lifecycle->RequestOperationStatus();
}

// The same holds for m_video: it is made before the observers are attached and deleted after they
// are detached.
void MainWindow::MirrorOn()
{
    m_video->MirrorOn();
}

void MainWindow::MirrorOff()
{
    m_video->MirrorOff();
}

void MainWindow::VideoSize(const QString &geometry)
{
    m_video->VideoSize(geometry);
}

void MainWindow::NeedSyncVideo()
{
    m_video->NeedSyncVideo();
}
