#include "testcontrols.h"

#include "lessonservices.h"
#include "storednames.h"

#include <QSocketNotifier>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <unistd.h>
#include <utility>

namespace {

QString refused(const QString &reason)
{
    return QStringLiteral("test-control refused: ") + reason;
}

} // namespace

TestControls::TestControls(LessonServices *services, QObject *parent)
    : QObject(parent)
    , m_services(services)
{ }

void TestControls::readFrom(int fd)
{
    m_fd = fd;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TestControls::readAvailable);
}

void TestControls::readAvailable()
{
    char chunk[4096];
    const ssize_t got = ::read(m_fd, chunk, sizeof chunk);
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (got <= 0) {
        // The test process closed its end: nothing more comes.
        m_notifier->setEnabled(false);
        return;
    }
    m_buffer.append(chunk, int(got));
    for (int end = m_buffer.indexOf('\n'); end >= 0; end = m_buffer.indexOf('\n')) {
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        const bool tooLong = std::exchange(m_skippingLongLine, false) || line.size() > kMaxLineBytes;
        const QString answer = tooLong ? refused(QStringLiteral("a line of over %1 bytes").arg(kMaxLineBytes))
                                       : apply(QString::fromUtf8(line));
        std::fputs(qPrintable(answer + QLatin1Char('\n')), stdout);
        std::fflush(stdout);
    }
    if (m_buffer.size() > kMaxLineBytes) {
        m_buffer.clear();
        m_skippingLongLine = true;
    }
}

QString TestControls::apply(const QString &line)
{
    const QStringList words = line.split(QLatin1Char(' '));
    const QString control = words.value(0);
    if (control == QLatin1String("drop-signalling-link-after-sends")) {
        const QString account = words.value(1);
        bool countOk = false;
        const int count = words.value(2).toInt(&countOk);
        if (account.isEmpty() || !countOk || count < 1)
            return refused(QStringLiteral("drop-signalling-link-after-sends ACCOUNT COUNT [TEXT], COUNT from 1"));
        // The text is the rest of the line, spaces and all.
        const QString holding = words.size() > 3 ? line.section(QLatin1Char(' '), 3) : QString();
        m_services->dropSignallingLinkAfterSends(account, count, holding);
        return kAccepted;
    }
    if (control == QLatin1String("delay-board-fetch")) {
        const QString account = words.value(1);
        bool delayOk = false;
        const int delayMs = words.value(2).toInt(&delayOk);
        if (words.size() != 3 || account.isEmpty() || !delayOk || delayMs < 1 || delayMs > kMaxBoardFetchDelayMs)
            return refused(QStringLiteral("delay-board-fetch ACCOUNT MS, MS from 1 to %1").arg(kMaxBoardFetchDelayMs));
        m_services->delayNextBoardFetch(account, delayMs);
        return kAccepted;
    }
    if (control == QLatin1String("refuse-board-saves")) {
        const QString account = words.value(1);
        const QString shapeId = words.value(2);
        if (account.isEmpty() || words.size() > 3 || (words.size() == 3 && !isPlainName(shapeId)))
            return refused(QStringLiteral("refuse-board-saves ACCOUNT [SHAPE_ID]"));
        m_services->refuseBoardSaves(account, shapeId);
        return kAccepted;
    }
    if (control == QLatin1String("keep-board-saves")) {
        const QString account = words.value(1);
        if (account.isEmpty() || words.size() > 2)
            return refused(QStringLiteral("keep-board-saves ACCOUNT"));
        m_services->keepBoardSaves(account);
        return kAccepted;
    }
    return refused(QStringLiteral("unknown control \"%1\"").arg(control.left(64)));
}
