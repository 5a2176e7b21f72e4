#include "stoppedlistener.h"

#include <QFile>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

StoppedListener::StoppedListener()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The shortest queue the system keeps: one connection fills it.
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listener, 0) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return;
    // Connections are made until one is left in its opening: the queue is full.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (client < 0)
            return;
        m_queued.push_back(client);
        ::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address);
        pollfd opened {client, POLLOUT, 0};
        if (::poll(&opened, 1, 200) == 0) {
            m_port = ntohs(address.sin_port);
            return;
        }
    }
}

StoppedListener::~StoppedListener()
{
    for (const int client : m_queued)
        ::close(client);
    if (m_listener >= 0)
        ::close(m_listener);
}

int StoppedListener::openingsWaiting() const
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (m_port == 0 || !table.open(QIODevice::ReadOnly))
        return 0;
    // "sl local_address rem_address st ...", addresses as HEX:PORT in hex,
    // state 02 a connection whose opening waits for an answer.
    const QString remotePort = QStringLiteral(":%1").arg(m_port, 4, 16, QLatin1Char('0')).toUpper();
    int waiting = 0;
    table.readLine();
    while (!table.atEnd()) {
        const QStringList fields = QString::fromLatin1(table.readLine()).simplified().split(QLatin1Char(' '));
        if (fields.size() > 3 && fields.at(2).endsWith(remotePort) && fields.at(3) == QLatin1String("02"))
            ++waiting;
    }
    // Less the one that shows the queue full.
    return waiting - 1;
}
