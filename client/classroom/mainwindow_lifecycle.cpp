#include "mainwindow.h"

#include "http/tavrohttpproxy.h"
#include "log/tavrolog.h"
#include "session/sessioninfo.h"

// The window's side of the class lifecycle: the class status, leaving the
// classroom and the peer's class-state and camera commands.

void MainWindow::requestClassLiveStatus()
{
    TLOG_KEY(QStringLiteral("Access"));
    TavroHttpProxy *proxy = m_collaborators.statusProxy ? m_collaborators.statusProxy : TavroHttpProxy::instance();
    proxy->requestClassStatus(session()->roomId, -1, -1);
}

void MainWindow::onClassLiveStatus(const QString &roomId, const QDateTime &start, const QDateTime &end, int status,
                                   int duration)
{
    Q_UNUSED(start)
    Q_UNUSED(end)
    if (roomId != session()->roomId)
        return;
    if (status == -1 && duration == -1)
        return;
    initPushCardWidget();
    session()->classStatus = status;
}

void MainWindow::onButtonCloseClicked()
{
    TLOG_ACTION(QStringLiteral("Click Close Button from MainWindow"));
}

void MainWindow::onQuit()
{
    TLOG_KEY(QStringLiteral("Access"));
    session()->miniBoardOpen = false;
    close();
}

void MainWindow::ClassStart()
{
    TLOG_KEY(QStringLiteral("Access ClassStart"));
}

void MainWindow::ClassStop()
{
    TLOG_KEY(QStringLiteral("Access ClassStop"));
}

void MainWindow::MirrorOn()
{
    TLOG_KEY(QStringLiteral("Access"));
}

void MainWindow::MirrorOff()
{
    TLOG_KEY(QStringLiteral("Access"));
}

void MainWindow::VideoSize(const QString &geometry)
{
    TLOG_KEY(QStringLiteral("Access %1").arg(geometry));
}

void MainWindow::NeedSyncVideo()
{
    TLOG_KEY(QStringLiteral("Access"));
}
