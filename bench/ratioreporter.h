#pragma once

// Console output plus a closing table of speed ratios between benchmarks run
// side by side in one process, so a noisy machine cannot skew the comparison.
// For each pair of tags, a benchmark named ".../<ours>/..." is paired with the
// same name under the reference's tag (".../isal/...").

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // Pairs of (our tag, reference tag).
    explicit RatioReporter(const std::vector<std::pair<std::string, std::string>> &tags)
    {
        for (const auto &[ours, reference] : tags)
            m_tags.emplace_back("/" + ours + "/", "/" + reference + "/");
    }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const auto &[ours, reference] : m_tags) {
            std::printf("\nspeed ratio %s/%s (time of %s over time of %s; above 1 means faster)\n",
                        trimmed(ours).c_str(), trimmed(reference).c_str(), trimmed(reference).c_str(),
                        trimmed(ours).c_str());
            for (const auto &[name, oursTime] : m_times) {
                const size_t at = name.find(ours);
                if (at == std::string::npos)
                    continue;
                std::string partner = name;
                partner.replace(at, ours.size(), reference);
                const auto found = m_times.find(partner);
                if (found != m_times.end() && oursTime > 0) {
                    std::string label = name;
                    label.erase(at, ours.size() - 1);
                    std::printf("  %-48s %6.2fx\n", label.c_str(), found->second / oursTime);
                }
            }
        }
        std::fflush(stdout);
    }

private:
    static std::string trimmed(const std::string &tag) { return tag.substr(1, tag.size() - 2); }

    std::vector<std::pair<std::string, std::string>> m_tags;
    std::map<std::string, double> m_times;
};
