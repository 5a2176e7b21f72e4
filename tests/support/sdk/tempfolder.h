#pragma once

#include <string>

namespace sdktest {

// A fresh folder under /tmp, removed with everything in it by the destructor.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    bool isValid() const { return !m_path.empty(); }
    // The folder's path, without a final "/".
    const std::string &path() const { return m_path; }
    // path() + "/" + name.
    std::string file(const std::string &name) const;

private:
    std::string m_path;
};

// The whole content of a file; empty when it cannot be read.
std::string readWholeFile(const std::string &path);
bool writeWholeFile(const std::string &path, const std::string &content);

} // namespace sdktest
