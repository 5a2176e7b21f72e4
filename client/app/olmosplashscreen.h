#pragma once

#include <QObject>

#include <memory>

struct MachineFinding;
class OlmoWebEngineWidget;
class QEventLoop;
class QSplashScreen;
class tavroGetSysInfo;

// The start-up picture with the start-up's progress texts on it, and the
// check that the machine can run the client. The picture closes once the
// lobby window's page has loaded.
class OlmoSplashScreen : public QObject
{
    Q_OBJECT
public:
    // sysInfo is the machine the check reads; the process-wide one when null,
    // taken only when the check runs: the picture shows before the machine
    // is probed.
    explicit OlmoSplashScreen(tavroGetSysInfo *sysInfo = nullptr);
    ~OlmoSplashScreen() override;

    // Bottom right, in black, while the picture is up.
    void showMessage(const QString &text);

    // True when start-up must end: the machine was refused, or the user
    // chose another computer at a warning.
    bool checkEnvironment();

    QSplashScreen *splashWindow() const { return m_splashWindow.get(); }

public slots:
    void onFinish(OlmoWebEngineWidget *widget);

protected:
    // A click on the picture must not close it.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Shows the finding over the picture and waits for a button; true for
    // the first button.
    bool askUser(const MachineFinding &finding);

    // A top-level window, so no Qt parent owns it; null once handed to
    // deleteLater when the lobby window is up.
    std::unique_ptr<QSplashScreen> m_splashWindow;
    tavroGetSysInfo *m_sysInfo;
    QEventLoop *m_question = nullptr; // while a popup waits for its answer
};
