#pragma once

#include <fstream>
#include <iterator>
#include <string>

// The exact bytes of a golden text beside the tests.
inline std::string goldenText(const std::string &name)
{
    std::ifstream in(std::string(SDK_GOLDEN_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
