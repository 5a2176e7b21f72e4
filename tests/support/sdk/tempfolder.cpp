/*
 * Creates a temporary folder that is deleted along with its owner object, and reads or writes
 * whole files in binary mode.
 */
#include "tempfolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace sdktest {

TempFolder::TempFolder()
{
    // mkdtemp replaces the X's in place, so this must be a writable array.
    char folder[] = "/tmp/sdktest-XXXXXX";
    if (mkdtemp(folder))
        m_path = folder;
}

TempFolder::~TempFolder()
{
    if (m_path.empty())
        return;
    // The error_code overload reports a failed removal without throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempFolder::file(const std::string &name) const
{
    return m_path + "/" + name;
}

std::string readWholeFile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

bool writeWholeFile(const std::string &path, const std::string &content)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    // Flushing first brings buffered write errors into the result.
    return bool(file.flush());
}

} // namespace sdktest
