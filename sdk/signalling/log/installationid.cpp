#include "log/installationid.h"

#include <cstdio>
#include <fstream>
#include <random>

namespace zorvi {

std::string folderOf(const std::string &path)
{
    size_t end = path.rfind('\\');
    if (end == std::string::npos)
        end = path.rfind('/');
    return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

std::string newInstallationId()
{
    std::random_device random;
    unsigned char bytes[16];
    for (size_t i = 0; i < sizeof bytes; i += 4) {
        const unsigned value = random();
        for (size_t j = 0; j < 4; ++j)
            bytes[i + j] = static_cast<unsigned char>(value >> (8 * j));
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40); // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80); // RFC 4122 variant
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < sizeof bytes; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0f];
    }
    return text;
}

bool readOrCreateInstallationId(const std::string &path, std::string &id)
{
    std::ifstream existing(path);
    if (existing.is_open()) {
        std::string word;
        existing >> word;
        id = word;
        return true;
    }
    // Written beside the target and renamed, so no reader sees half an id.
    const std::string text = newInstallationId();
    const std::string temporary = path + ".tmp";
    {
        std::ofstream created(temporary, std::ios::out | std::ios::trunc | std::ios::binary);
        if (!created.is_open())
            return false;
        created << text;
        created.flush();
        if (!created.good()) {
            created.close();
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    id = text;
    return true;
}

} // namespace zorvi
