/*
 * Checks the command-line parser against a table of argument lists. Each row gives the arguments,
 * whether they are to be taken, and the values to expect; one test body runs for every row. A
 * valid row is compared option by option, a refused one only for having an error text.
 */
#include "serveroptions.h"

#include <gtest/gtest.h>

using namespace sdkserver;

namespace {

// With valid false, the fields after it are not compared.
struct OptionsCase
{
    const char *name;
    std::vector<std::string> arguments;
    bool valid;
    int loss;
    uint32_t seed;
    bool verbose;
    std::vector<int> ports = {0, 0, 0, 0}; // http, tcp, udp, media
    bool otherUsersAllowed = false;
};

class ServerOptionsTest : public ::testing::TestWithParam<OptionsCase>
{
};

TEST_P(ServerOptionsTest, ReadsOrRefuses)
{
    std::string error;
    const auto options = parseServerOptions(GetParam().arguments, error);
    ASSERT_EQ(options.has_value(), GetParam().valid) << error;
    // A refused list leaves no options to dereference, so the test ends here after checking that a
    // reason was given.
    if (!options) {
        EXPECT_FALSE(error.empty());
        return;
    }
    EXPECT_EQ(options->lossPercent, GetParam().loss);
    EXPECT_EQ(options->seed, GetParam().seed);
    EXPECT_EQ(options->verbose, GetParam().verbose);
    EXPECT_EQ(options->otherUsersAllowed, GetParam().otherUsersAllowed);
    EXPECT_EQ((std::vector<int> {options->httpPort, options->tcpPort, options->udpPort, options->mediaPort}),
              GetParam().ports);
}

// The rows sit on the edges: loss 100 passes and 101 fails, seed 4294967295 is the largest 32-bit
// value and 4294967296 is one too many, port 65535 passes and 65536 fails. Options left out are
// expected at loss 0, seed 1 and port 0.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ServerOptionsTest,
    ::testing::Values(
        OptionsCase {"none", {}, true, 0, 1, false},
        OptionsCase {"all", {"--loss", "5", "--seed", "4294967295", "--verbose"}, true, 5, 4294967295u, true},
        OptionsCase {"fullLoss", {"--loss", "100"}, true, 100, 1, false},
        OptionsCase {"otherUsers", {"--allow-other-users", "--verbose"}, true, 0, 1, true, {0, 0, 0, 0}, true},
        OptionsCase {"lossAbove100", {"--loss", "101"}, false, 0, 0, false},
        OptionsCase {"lossNegative", {"--loss", "-1"}, false, 0, 0, false},
        OptionsCase {"lossFraction", {"--loss", "2.5"}, false, 0, 0, false},
        OptionsCase {"lossMissingValue", {"--loss"}, false, 0, 0, false},
        OptionsCase {"seedTooBig", {"--seed", "4294967296"}, false, 0, 0, false},
        OptionsCase {"seedEmpty", {"--seed", ""}, false, 0, 0, false},
        OptionsCase {"unknown", {"--port", "80"}, false, 0, 0, false},
        OptionsCase {"ports",
                     {"--http-port", "8001", "--tcp-port", "8002", "--udp-port", "8003", "--media-port", "65535"},
                     true,
                     0,
                     1,
                     false,
                     {8001, 8002, 8003, 65535}},
        OptionsCase {"portAbove65535", {"--tcp-port", "65536"}, false, 0, 0, false},
        OptionsCase {"portNotANumber", {"--http-port", "http"}, false, 0, 0, false},
        OptionsCase {"portMissingValue", {"--media-port"}, false, 0, 0, false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
