#include "demorun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ostream>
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

} // namespace

void PrintTo(const Road &road, std::ostream *out)
{
    *out << road.name;
}

std::string quoted(const std::string &text)
{
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

bool ServerProcess::start(const std::vector<std::string> &options, const std::string &ports)
{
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
