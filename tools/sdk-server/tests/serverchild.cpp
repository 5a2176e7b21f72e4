#include "serverchild.h"

#include <csignal>
#include <fstream>
#include <regex>

namespace sdkserver {

namespace {

constexpr int kWaitMs = 30000;
const char *const kReady = R"(ready http=(\d+) tcp=(\d+) udp=(\d+) media=(\d+))";

} // namespace

bool ServerChild::start(const std::vector<std::string> &arguments, ChildProcess::Errors errors,
                        const std::string &descriptorLimit)
{
    std::string program = SDK_SERVER_PROGRAM;
    std::vector<std::string> line = arguments;
    if (!descriptorLimit.empty()) {
        line.insert(line.begin(), {"--nofile=" + descriptorLimit, "--", program});
        program = PRLIMIT_PROGRAM;
    }
    std::string ready;
    if (!m_process.start(program, line, errors) || !m_process.waitForLine(kReady, kWaitMs, &ready))
        return false;
    std::smatch ports;
    if (!std::regex_match(ready, ports, std::regex(kReady)))
        return false;
    m_ports = {std::stoi(ports[1]), std::stoi(ports[2]), std::stoi(ports[3]), std::stoi(ports[4])};
    return true;
}

size_t ServerChild::residentBytes() const
{
    std::ifstream status("/proc/" + std::to_string(m_process.pid()) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return size_t(std::stoull(line.substr(6))) * 1024;
    }
    return 0;
}

int ServerChild::stop()
{
    return m_process.terminate(kWaitMs);
}

bool ServerChild::signal(int number) const
{
    return ::kill(m_process.pid(), number) == 0;
}

} // namespace sdkserver
