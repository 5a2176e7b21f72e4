#include "virtualscreen.h"

VirtualScreen::VirtualScreen(const QSize &size)
    : m_size(size)
{ }

VirtualScreen::~VirtualScreen()
{
    stop();
}

void VirtualScreen::stop()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(10000))
        m_server.kill();
    m_server.waitForFinished(10000);
}

bool VirtualScreen::start(QString *error)
{
    const auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    m_server.setStandardErrorFile(QProcess::nullDevice());
    const QString screen = QStringLiteral("%1x%2x24").arg(m_size.width()).arg(m_size.height());
    // -noreset: a server that resets when its last client leaves turns away
    // one that connects meanwhile; a program that hands over to another (the
    // updater to its copy) leaves exactly then.
    m_server.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"});
    if (!m_server.waitForStarted(10000))
        return fail(QStringLiteral("Xvfb is needed (scripts/setup.sh installs it): ") + m_server.errorString());
    // The server writes the display number and a line feed once it accepts clients.
    QByteArray number;
    while (!number.contains('\n')) {
        if (!m_server.waitForReadyRead(20000))
            return fail(QStringLiteral("Xvfb did not report its display"));
        number += m_server.readAllStandardOutput();
    }
    m_display = QStringLiteral(":") + QString::fromLatin1(number).trimmed();
    if (m_display.size() < 2)
        return fail(QStringLiteral("Xvfb reported no display number"));
    return true;
}
