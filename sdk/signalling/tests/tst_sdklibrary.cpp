#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

namespace {

std::string commandOutput(const std::string &command)
{
    std::string output;
    const std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return output;
    char buffer[4096];
    size_t read = 0;
    while ((read = fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
        output.append(buffer, read);
    return output;
}

// The SDK ships without Qt: no later change may pull it in.
TEST(SdkLibrary, NeedsNoQtLibrary)
{
    const std::string dynamic = commandOutput(std::string("readelf -d '") + VQSDK_LIBRARY + "'");
    ASSERT_NE(dynamic.find("(NEEDED)"), std::string::npos) << dynamic;
    EXPECT_EQ(dynamic.find("libQt"), std::string::npos) << dynamic;
}

// Only the classes marked for export leave the library. Vague-linkage symbols
// (weak, unique) that the standard headers instantiate are not ours to hide.
TEST(SdkLibrary, ExportsOnlyTheSdkNamespace)
{
    const std::string symbols = commandOutput(std::string("nm -D -C --defined-only '") + VQSDK_LIBRARY + "'");
    std::istringstream lines(symbols);
    std::string line;
    int exported = 0;
    while (std::getline(lines, line)) {
        const size_t typeAt = line.find(' ') + 1;
        const char type = line[typeAt];
        const std::string name = line.substr(typeAt + 2);
        if (std::string("TDBR").find(type) == std::string::npos || name == "_init" || name == "_fini")
            continue;
        EXPECT_TRUE(name.rfind("zorvi::", 0) == 0 || name.find(" for zorvi::") != std::string::npos) << line;
        ++exported;
    }
    EXPECT_GT(exported, 0);
}

} // namespace
