/*
 * Runs xprop to write or remove the root window's _NET_WORKAREA, then waits for Qt to take in the
 * change; success needs both steps.
 */
#include "desktoppanel.h"

#include <QDebug>
#include <QGuiApplication>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QStringList>
#include <QTest>

bool setBottomPanel(int height)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // On a 1920 by 1080 screen a height of 40 writes 0,0,1920,1040: x, y, width and height as
    // 32-bit cardinals.
    const QStringList arguments = height > 0
        ? QStringList {QStringLiteral("-root"),
                       QStringLiteral("-f"),
                       QStringLiteral("_NET_WORKAREA"),
                       QStringLiteral("32c"),
                       QStringLiteral("-set"),
                       QStringLiteral("_NET_WORKAREA"),
                       QStringLiteral("0,0,%1,%2").arg(screen.width()).arg(screen.height() - height)}
        : QStringList {QStringLiteral("-root"), QStringLiteral("-remove"), QStringLiteral("_NET_WORKAREA")};
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), arguments);
    // waitForFinished() also returns false when xprop could not be started, so a missing program
    // ends here too.
    if (!xprop.waitForFinished(30000) || xprop.exitStatus() != QProcess::NormalExit || xprop.exitCode() != 0) {
        qWarning() << "xprop" << arguments << "failed:" << xprop.errorString() << xprop.readAllStandardError();
        return false;
    }
    // Only the bottom edge moves, so a height of 0 expects the full screen again.
    const QRect available = screen.adjusted(0, 0, 0, -height);
    return QTest::qWaitFor([&] { return QGuiApplication::primaryScreen()->availableGeometry() == available; }, 20000);
}
