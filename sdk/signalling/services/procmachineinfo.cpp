#include "services/procmachineinfo.h"

#include <fstream>
#include <string>

namespace zorvi {

int ProcMachineInfo::threadCount()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) {
            try {
                return std::stoi(line.substr(8));
            } catch (const std::exception &) {
                return 0;
            }
        }
    }
    return 0;
}

} // namespace zorvi
