#include "qtwindowcontrol.h"

#include <QDebug>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <memory>

std::unique_ptr<WindowControl> createWindowControl()
{
    return std::make_unique<QtWindowControl>();
}

bool QtWindowControl::windowRect(quintptr handle, QRect *rect)
{
    if (handle == 0 || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    // Null when the platform plugin cannot wrap a foreign window.
    const std::unique_ptr<QWindow> window(QWindow::fromWinId(WId(handle)));
    if (!window)
        return false;
    const QRect frame = window->frameGeometry();
    if (frame.isEmpty())
        return false;
    *rect = frame;
    return true;
}

bool QtWindowControl::sendCopyData(quintptr handle, int dataId, const QByteArray &bytes)
{
    qDebug() << "no data message to another program's window on this desktop; window" << handle << "kind" << dataId
             << "bytes" << bytes.size();
    return false;
}

QSize QtWindowControl::screenSize()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return QSize();
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize();
}
