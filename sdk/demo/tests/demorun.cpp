#include "demorun.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <ostream>
#include <random>
#include <regex>

namespace demorun {

namespace {

std::string printed(const ChildProcess &host)
{
    std::string seen;
    for (const std::string &line : host.lines())
        seen += "\n  " + line;
    return seen;
}

// Whether a socket of this type could bind the port on 127.0.0.1 now.
bool isFree(int type, int port)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// Four ports free for TCP and UDP alike, below the ports the kernel hands
// out to sockets that bind none (the other tests' clients and servers take
// those at any time), so that a server gone for a while gets them back; ""
// (any ports) where that range leaves no room below it.
std::string portsOutsideTheKernelsRange()
{
    int lowestHandedOut = 32768;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> lowestHandedOut;
    constexpr int kLowest = 10000;
    if (lowestHandedOut <= kLowest + 1000)
        return {};
    std::mt19937 random(std::random_device {}());
    std::uniform_int_distribution<int> pick(kLowest, lowestHandedOut - 1);
    std::vector<int> ports;
    while (ports.size() < 4) {
        const int port = pick(random);
        if (std::find(ports.begin(), ports.end(), port) == ports.end() && isFree(SOCK_STREAM, port)
            && isFree(SOCK_DGRAM, port))
            ports.push_back(port);
    }
    return "http=" + std::to_string(ports[0]) + " tcp=" + std::to_string(ports[1]) + " udp=" + std::to_string(ports[2])
        + " media=" + std::to_string(ports[3]);
}

} // namespace

void PrintTo(const Road &road, std::ostream *out)
{
    *out << road.name;
}

std::string quoted(const std::string &text)
{
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

bool ServerProcess::start(const std::vector<std::string> &options, const std::string &asked)
{
    const std::string ports = asked.empty() ? portsOutsideTheKernelsRange() : asked;
    std::vector<std::string> arguments = options;
    const std::regex port(R"((\w+)=(\d+))");
    for (auto it = std::sregex_iterator(ports.begin(), ports.end(), port); it != std::sregex_iterator(); ++it) {
        arguments.push_back("--" + (*it)[1].str() + "-port");
        arguments.push_back((*it)[2].str());
    }
    std::string ready;
    m_process = std::make_unique<ChildProcess>();
    if (!m_process->start(SDK_SERVER_PATH, arguments)
        || !m_process->waitForLine(R"(ready http=\d+ tcp=\d+ udp=\d+ media=\d+)", kStepMs, &ready))
        return false;
    m_ports = ready.substr(std::string("ready ").size());
    m_address = "http://127.0.0.1:" + std::regex_replace(ready, std::regex(R"(ready http=(\d+) .*)"), "$1");
    return true;
}

int ServerProcess::terminate()
{
    return m_process ? m_process->terminate(kStopMs) : -1;
}

bool ServerProcess::vanish()
{
    return m_process && m_process->terminate(kStopMs, SIGKILL) == 128 + SIGKILL;
}

bool expectLine(ChildProcess &host, const std::string &who, const std::string &pattern, std::string *line)
{
    if (host.waitForLine(pattern, kStepMs, line))
        return true;
    ADD_FAILURE() << who << " never printed: " << pattern << "\nwhat it printed:" << printed(host);
    return false;
}

void expectLines(ChildProcess &host, const std::string &who, const std::string &pattern, size_t count)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepMs);
    while (host.linesMatching(pattern).size() < count && std::chrono::steady_clock::now() < end)
        host.waitForLine("(?!)", 200); // reads what came meanwhile
    if (host.linesMatching(pattern).size() < count)
        ADD_FAILURE() << who << " printed fewer than " << count << ": " << pattern
                      << "\nwhat it printed:" << printed(host);
}

void expectNoErrors(const ChildProcess &host, const std::string &who)
{
    for (const std::string &line : host.linesMatching("error .*"))
        ADD_FAILURE() << who << ": " << line;
}

} // namespace demorun
