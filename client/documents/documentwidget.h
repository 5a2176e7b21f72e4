#pragma once

#include "convertstatus.h"
#include "presenter.h"

#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>

class BoardParts;
class CommandSubject;
class DocPageWidget;
class DownloadFactory;
class DrawPanel;
class HandlerDocument;
class MainBoardSync;
class OlmoDocumentOperate;
class OlmoDocumentStatusWidget;
class PageRetryWidget;
class PictureSharingManager;
class PopupInforWidget;
class QLabel;
class QMovie;
class QPushButton;
class SessionInfo;
class TavroDocManager;
class TipPopup;
class WarningPopup;
struct SessionData;

namespace Ui {
class DocumentWidget;
}

// The waits of the document view; tests shrink them.
struct DocumentWidgetTimings
{
    int teacherCloseWaitMs = 1500; // after the teacher's old document closed, before the new one opens
    int localLoadDelayMs = 200; // before the recording room loads a page's saved shapes
    int boardStartDelayMs = 3000; // before the board applies its start-up tool again
    int recoverFlyMs = 1200; // the closed document flying to its recover button
    int tabletHintMs = 2000;
};

// What the document view works with. The model, the session and the board
// parts are required; without a command subject the view takes no document
// commands, without a download factory it shows no shared pictures.
struct DocumentWidgetServices
{
    SessionInfo *session = nullptr;
    TavroDocManager *model = nullptr;
    CommandSubject *subject = nullptr;
    BoardParts *boardParts = nullptr;
    DownloadFactory *downloads = nullptr;
    DocumentWidgetTimings timings;
};

// The main panel of the classroom and the recording room: the page of the
// active courseware document (or the blank board) under the whiteboard, in a
// landscape A4 frame, with the page bar, the close and rotate bar, the
// recover button and pictures shared from a phone. The teacher drives page
// turns, closing, restoring, rotating and scrolling; the student's view
// follows the document commands (module 32). GUI thread only.
class DocumentWidget : public QWidget, public Presenter
{
    Q_OBJECT
public:
    explicit DocumentWidget(const DocumentWidgetServices &services, QWidget *parent = nullptr);
    ~DocumentWidget() override;

    void showDocActivePage();
    void adaptationA4Size();
    void closeActiveDoc(bool canRestore);
    void turnToPage(int page);

    // For the hosting windows.
    DrawPanel *drawPanel() const { return m_drawPanel; }
    QRect mappingRect() const { return m_mappingRect; }
    bool isVertical() const { return m_isVertical; }
    QWidget *contentWidget() const;
    QString pictureUrl() const;
    QSize documentAreaSize() const;
    void setToolBarRect(const QRect &rect);
    void setDriveStatus(bool connected);
    // A mouse position in the view's coordinates, shown to the peer as the
    // teacher's pointer.
    void sendLaserPosition(const QPoint &pos);
    void reSync();
    // The peer left or cannot be reached, this side's link is lost, the peer is back.
    void onPeerGone();
    void onLinkLost();
    void onPeerBack();

    // Presenter
    void showPicture(QString payload) override;
    void scrollView(double ratio) override;
    void playTo(QString json) override;
    void openByFileIdAndPlayTo(QString json) override;
    void syncRemote() override;
    void closeDocument(bool isClean) override;
    void restorDoc(QString payload) override;
    void rotateDoc(bool vertical) override;
    void answerScrollRatio() override;
    void showMainPanelPage(int page) override;

signals:
    void sigDrawingSizeChanged(const QRect &rect);
    void sigSynced(const QString &fileId);
    void sigGetPicture(const QString &timeStamp);
    void sigPictureUrl(const QString &url);
    void sigClosePicture();
    void sigVerticalChanged(bool vertical);
    void sigRecoverButtonHide(bool isHided);

public slots:
    void onSyncFromRemote();
    void onPenColorChanged(const QColor &color);
    void onPenWidthChanged(int width);
    void onTextWidthChanged(double ratio);
    void onGraphTypeChanged(int type);
    void onButtonClicked(int type);
    void onLocked(bool isLocked);
    void onContentEnter();
    void onClear();
    void onGetImagePage(const QString &imagePath, bool isPic = false);
    void onBtnNextPage();
    void onBtnPreviousPage();
    void onSetActivePage(int page);
    void onConvertDocStatus(const QString &fileId, ConvertStatus status, const QString &error, int total, int page);
    void onChangeActiveDoc(const QString &old_fileId, const QString &new_fileId);
    void setRecirdRoomStatus(bool isTrue);
    bool isRecoverButtonVisible() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Construction.
    void createLoadingParts();
    void createPageParts();
    void createControls();
    void connectModel();
    void initDrawPanel();
    void registerCursors();
    void installViewport();
    void styleScrollBar();
    void readScaleSetting();

    // Layout and fitting.
    void layoutScrollArea(bool vertical);
    void resizePageArea(int width, int height);
    // After a resize: the shown page fills the frame that fits the new size.
    void refitPageArea();
    void showWatermark();
    QImage fitPageImage(const QImage &image, bool isPic);
    // Whether the board shows this picture as its background now.
    bool showsBackground(const QImage &image) const;
    int scrollBarWidth() const;
    QRect scrollAreaRect() const;

    // Pages and documents.
    void requestPageImage(const QString &localPath);
    void showStatusText(const QString &text);
    void showWarning(const QString &text);
    void fadeOutStatus();
    void stopLoading();
    // A one-time popup titled "提示" with "确认" (and cancelText when not
    // empty) over parent; it goes once answered. Null without board parts.
    WarningPopup *popUp(const QString &tips, const QString &cancelText, QWidget *parent);
    void showFailurePopup();
    void resetPageBar();
    void hideRetryWhenActive();
    void emitMappingRect(const QRect &rect);
    void onRestorActiveDoc();
    void onShowMainPanelPage();

    // Pictures.
    void onPicturePath(const QString &path);
    void closePicture();

    // Board controls.
    void onScrollValueChanged(int value);
    void onCloseDocClicked();
    void onRecoverClicked();
    void onRotateClicked();
    void confirmClear();
    void showTabletHint();
    void showRecoverTip();
    void removeRecoverTip();
    void setPenStatus(int status);

    bool isTeacher() const;
    bool isRecordingRoom() const;
    bool isPictureShown() const;
    const SessionData *session() const;
    // The window the popups that cover the whole lesson lie over.
    QWidget *popupHost();
    void afterDelay(int ms, const std::function<void()> &work);

    const DocumentWidgetServices m_services;
    TavroDocManager *const m_model;
    std::unique_ptr<Ui::DocumentWidget> m_ui;
    std::unique_ptr<HandlerDocument> m_commandHandler;
    DocPageWidget *m_pageWidget = nullptr;
    PopupInforWidget *m_statusPopup = nullptr;
    DrawPanel *m_drawPanel = nullptr;
    // Owned here, not by a Qt parent: it goes before the panel it works on.
    std::unique_ptr<MainBoardSync> m_synchronizer;
    QMovie *m_loadingMovie = nullptr;
    QLabel *m_loadingLabel = nullptr;
    QPushButton *m_recoverButton = nullptr;
    QPushButton *m_closePictureButton = nullptr;
    TipPopup *m_recoverTip = nullptr;
    QRect m_toolBarRect;
    QPointer<WarningPopup> m_warningPopup;
    OlmoDocumentStatusWidget *m_pageBar = nullptr;
    bool m_isVertical = false;
    bool m_tabletHintPending = false;
    bool m_isA4 = false;
    int m_scrollBarAllowance = 0;
    QRectF m_pageRect {0, 0, 100, 100};
    OlmoDocumentOperate *m_operateBar = nullptr;
    QLabel *m_recoverFlyLabel = nullptr;
    bool m_tabletConnected = false;
    PageRetryWidget *m_retryWidget = nullptr;
    QRect m_mappingRect;
    PictureSharingManager *m_pictureManager = nullptr;
    bool m_pageShown = false;
    int m_targetWidth = 0;
    int m_targetHeight = 0;
    bool m_scaleImages = true;
};
