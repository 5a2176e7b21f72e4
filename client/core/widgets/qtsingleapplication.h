#pragma once

#include <QApplication>

class InstancePeer;
class QWidget;

// The client's application object: knows whether another copy runs, hands
// that copy a text, and keeps an exception that escapes an event handler
// from ending the process.
class QtSingleApplication : public QApplication
{
    Q_OBJECT
public:
    QtSingleApplication(int &argc, char **argv, bool guiEnabled = true);
    // Takes the peer over as a child; tests pass a fake one.
    QtSingleApplication(int &argc, char **argv, InstancePeer *peer);
    ~QtSingleApplication() override;

    bool isRunning();
    bool notify(QObject *receiver, QEvent *event) override;

    void setActivationWindow(QWidget *window) { m_activationWindow = window; }
    QWidget *activationWindow() const { return m_activationWindow; }

public slots:
    bool sendMessage(const QString &message, int timeout = 5000);
    void activateWindow();

signals:
    void messageReceived(const QString &message);

private:
    void adoptPeer(InstancePeer *peer);

    InstancePeer *m_peer = nullptr;
    QWidget *m_activationWindow = nullptr;
};
