#include "stoppedlistener.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QString>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// However long a busy machine takes to make a connection on the loopback.
constexpr int kFillTimeoutMs = 20000;

// The inodes of this process's sockets.
QSet<QString> ownSockets()
{
    QSet<QString> inodes;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
        const QString name = target.section(QLatin1Char('/'), -1);
        if (name.startsWith(QLatin1String("socket:[")))
            inodes.insert(name.mid(8, name.size() - 9));
    }
    return inodes;
}

} // namespace

StoppedListener::StoppedListener()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The shortest queue the system keeps: one connection not taken fills it.
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listener, 0) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return;
    m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_filler < 0)
        return;
    ::connect(m_filler, reinterpret_cast<sockaddr *>(&address), sizeof address);
    // The queue is judged by the listener's own count, not by how soon a
    // connection is made: a busy machine may take longer than any guess.
    pollfd opened {m_filler, POLLOUT, 0};
    int error = 0;
    socklen_t errorLength = sizeof error;
    if (::poll(&opened, 1, kFillTimeoutMs) != 1
        || ::getsockopt(m_filler, SOL_SOCKET, SO_ERROR, &error, &errorLength) != 0 || error != 0)
        return;
    const QDeadlineTimer deadline(kFillTimeoutMs);
    while (!queueIsFull()) {
        if (deadline.hasExpired())
            return;
        QThread::msleep(10);
    }
    m_port = ntohs(address.sin_port);
}

StoppedListener::~StoppedListener()
{
    if (m_filler >= 0)
        ::close(m_filler);
    if (m_listener >= 0)
        ::close(m_listener);
}

bool StoppedListener::queueIsFull() const
{
    // A listener's information counts its connections ready to be taken
    // (tcpi_unacked) and the most it keeps (tcpi_sacked).
    tcp_info info {};
    socklen_t length = sizeof info;
    return ::getsockopt(m_listener, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_unacked > info.tcpi_sacked;
}

int StoppedListener::openingsWaiting() const
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (m_port == 0 || !table.open(QIODevice::ReadOnly))
        return 0;
    const QSet<QString> own = ownSockets();
    // "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout
    // inode ...", addresses as HEX:PORT in hex, state 02 a connection whose
    // opening waits for an answer.
    const QString remotePort = QStringLiteral(":%1").arg(m_port, 4, 16, QLatin1Char('0')).toUpper();
    int waiting = 0;
    table.readLine();
    while (!table.atEnd()) {
        const QStringList fields = QString::fromLatin1(table.readLine()).simplified().split(QLatin1Char(' '));
        if (fields.size() > 9 && fields.at(2).endsWith(remotePort) && fields.at(3) == QLatin1String("02")
            && own.contains(fields.at(9)))
            ++waiting;
    }
    return waiting;
}
