#pragma once

#include "appautoupdate.h"
#include "olmowebenginebridge.h"

#include <QJsonDocument>
#include <QPoint>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

class LessonRecorder;
class OlmoRemaindWidget;
class OlmoWebEngineHeaderWidget;
class PopupInforWidget;
class PopupWarningWidget;
class QVBoxLayout;
class WebEngineRetryWidget;
class WebView;

// The lobby's window, the first window of the client: the web view with the
// lobby's pages and the scripting bridge "tavro", a header bar floated over
// the top of the page (drag area, minimise, close, upload indicator), a retry
// page over a page that failed to load, the upload reminder list and the
// update page. Closing it ends the event loop; while course videos upload
// and a user is signed in, or a class end or board changes wait to reach the
// services, it asks first.
class OlmoWebEngineWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kLoadFinishedDelayMs = 1000;
    static constexpr const char *kBridgeName = "tavro";

    struct Collaborators
    {
        // Makes the view, a child of the window. Required.
        std::function<WebView *(QWidget *parent)> createView;
        OlmoWebEngineBridge::Collaborators bridge;
        // Whose start failures the window reports; not owned; may be null.
        LessonRecorder *recorder = nullptr;
        AppAutoUpdate::Environment updateEnvironment;
        int loadFinishedDelayMs = kLoadFinishedDelayMs;
        // Ends the event loop; empty: QCoreApplication::quit.
        std::function<void()> quit;
    };

    OlmoWebEngineWidget(const QString &title, QWidget *parent, Collaborators collaborators);
    // Releases the RTC engine controller, so that the engine ends before the program does.
    ~OlmoWebEngineWidget() override;

    // Loads the start page again as after a lesson: the next good load shows
    // the login size.
    Q_INVOKABLE void reload();
    // Frames and sizes the window for the login page or the course list, and
    // shows it.
    void show(bool isLogin);
    using QWidget::show;

    // The start page: the user's copy of the web package when it holds one,
    // else the installed package.
    static QString startPageUrl();

    OlmoWebEngineBridge *bridge() const { return m_bridge; }
    WebView *view() const { return m_view; }
    OlmoWebEngineHeaderWidget *header() const { return m_header; }
    WebEngineRetryWidget *retryPage() const { return m_retry; }
    OlmoRemaindWidget *remaindWidget() const { return m_remaind; }
    AppAutoUpdate *updatePage() const { return m_updatePage; }
    bool isLoggedIn() const { return m_loggedIn; }

public slots:
    void load();
    void closeWindow();
    void slotLoadFinished(bool ok);
    // A text a later launch of the client passes on.
    void slotMsgRe(const QString &msg);
    void on_btnClose_clicked();
    void onPlaybackList(bool isSuccess, int errCode, const QString &errString, const QJsonDocument &response);
    void slotEnter();
    void slotShowSpeed(const QString &fileName, qint64 offset, qint64 totalSize);
    void slotRetryCommite(bool bCommiteFile);
    void slotCommiteStop(bool bStop);
    void slotUploadAgain(const QString &fileName);
    void slotFullScreenRequrst(bool on);

signals:
    void sigLoadFinished(OlmoWebEngineWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void connectLoadResult();
    void onLogin();
    void onLogout();
    void onRecordFailed();
    void showUploadFailure();
    // The header is the drag area.
    void headerEvent(QEvent *event);

    QVBoxLayout *m_layout = nullptr;
    OlmoWebEngineBridge *m_bridge = nullptr;
    WebView *m_view = nullptr;
    WebEngineRetryWidget *m_retry = nullptr;
    OlmoRemaindWidget *m_remaind = nullptr;
    PopupInforWidget *m_infoRetryPopup = nullptr;
    bool m_dragging = false;
    QPoint m_pressPos;
    bool m_loggedIn = false;
    bool m_uploadFailed = false;
    QPointer<AppAutoUpdate> m_updatePage;
    OlmoWebEngineHeaderWidget *m_header = nullptr;
    Collaborators m_collaborators;
};
