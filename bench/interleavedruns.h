#pragma once

// On a loaded machine the load drifts while one benchmark after another runs,
// so a ratio of two of them can catch one side in a quiet spell. Unless the
// command line says otherwise, every benchmark runs in several short
// repetitions interleaved at random with the others', and stands by its
// median (RatioReporter takes the medians).

#include <cstring>
#include <string>
#include <vector>

class InterleavedRuns
{
public:
    InterleavedRuns(int argc, char **argv, int repetitions = 9)
    {
        bool chosen = false;
        for (int i = 0; i < argc; ++i) {
            chosen = chosen || std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
            m_args.push_back(argv[i]);
        }
        if (!chosen) {
            m_added = {"--benchmark_repetitions=" + std::to_string(repetitions),
                       "--benchmark_enable_random_interleaving=true", "--benchmark_report_aggregates_only=true",
                       "--benchmark_min_time=0.1"};
            // Inserted before the caller's own options, so that theirs (a --benchmark_min_time, say) win.
            const auto at = m_args.empty() ? m_args.end() : m_args.begin() + 1;
            std::vector<char *> added;
            for (std::string &arg : m_added)
                added.push_back(arg.data());
            m_args.insert(at, added.begin(), added.end());
        }
        m_argc = int(m_args.size());
        m_args.push_back(nullptr);
    }

    int &argc() { return m_argc; }
    char **argv() { return m_args.data(); }

private:
    std::vector<std::string> m_added;
    std::vector<char *> m_args;
    int m_argc = 0;
};
