/*
 * Asks command-line X tools about windows and parses their text, so a test sees the server's view
 * and not Qt's own idea of it. Each query starts a new process and blocks until it ends. A failed
 * run is logged and yields empty output, which the parsers turn into zeros, false or an empty
 * string.
 */
#include "xwindows.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

namespace {

QString outputOf(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // waitForFinished() is also false when the program could not be started or is still running
    // after 30 s.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << program << arguments << "failed:" << process.errorString() << process.readAllStandardError();
        return QString();
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

} // namespace

XWindow xWindow(WId window)
{
    const QString info = outputOf(
        QStringLiteral("xwininfo"),
        {QStringLiteral("-id"), QString::number(window), QStringLiteral("-children"), QStringLiteral("-stats")});
    // Takes the first match of a label, so "Width: 800" gives 800; an absent label captures
    // nothing and reads as 0.
    const auto number = [&info](const char *label) {
        return QRegularExpression(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(label)))
            .match(info)
            .captured(1)
            .toInt();
    };
    XWindow found;
    found.geometry
        = QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height"));
    found.viewable = info.contains(QLatin1String("Map State: IsViewable"));
    found.parent = WId(QRegularExpression(QStringLiteral("Parent window id: 0x([0-9a-f]+)"))
                           .match(info)
                           .captured(1)
                           .toULongLong(nullptr, 16));
    return found;
}

QString wmState(WId window)
{
    const QString said = outputOf(QStringLiteral("xprop"),
                                  {QStringLiteral("-id"), QString::number(window), QStringLiteral("WM_STATE")});
    return QRegularExpression(QStringLiteral("window state: (\\w+)")).match(said).captured(1);
}

QString whyNotShownThroughout(WId topLevel, const QList<WId> &inside, int forMs)
{
    QElapsedTimer since;
    since.start();
    // The body runs before the time is tested, so even a forMs of 0 makes one full check.
    do {
        const QString state = wmState(topLevel);
        if (state != QLatin1String("Normal") || !xWindow(topLevel).viewable)
            return QStringLiteral("the window is %1 after %2 ms").arg(state).arg(since.elapsed());
        for (const WId window : inside) {
            if (!xWindow(window).viewable)
                return QStringLiteral("a window inside it is not shown after %1 ms").arg(since.elapsed());
        }
        // qWait() keeps the test's event loop turning, so its own windows can still repaint and
        // react between rounds.
        QTest::qWait(100);
    } while (since.elapsed() < forMs);
    return QString();
}

bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    const bool ran
        = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ran)
        qWarning() << "xdotool" << arguments << "failed:" << process.errorString() << process.readAllStandardError();
    return ran;
}

// Window id 0 makes grabWindow() take the whole screen.
QImage shownScreen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}
