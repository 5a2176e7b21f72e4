#pragma once

// Console output plus a closing table of ratios between benchmarks run side
// by side in one process, so a noisy machine cannot skew the comparison.
//
// A comparison names two parts of a benchmark name: every benchmark with a
// "/"-separated part equal to `ours` is paired with the benchmark whose name
// has `reference` there instead, and the ratio printed is the reference's
// time over ours. The parts may be tags ("ours" against "isal", above 1 means
// ours is faster) or arguments ("points:100" against "points:10000": how the
// cost grows). Benchmarks can add lines of their own to the summary with note().
// A comparison may use the CPU time of the benchmark's own thread instead of
// wall time, for work that other threads share (a software GPU, say). A
// benchmark run several times (repetitions) stands by its median.
//
// A comparison with goals (one for all its rows, or one per kind of row) says
// beside each row with a goal whether it is met, and the program ends with
// one line per figure with a goal, in the form
// "goal | <figure> | <value> | at least <v> (or at most <v>) | met (or NOT MET)",
// which scripts/bench.sh gathers from every benchmark. Figures that are not
// ratios of two benchmarks (a percentile, say) join them through goal().

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    enum class Clock { Real, ThreadCpu };

    // What a figure must be; `rows`, when given, names the part of a row's
    // label the goal is for (the burst of a comparison that also has latency).
    struct Goal
    {
        enum Kind { None, AtLeast, AtMost };
        Kind kind = None;
        double value = 0;
        std::string rows = {};

        bool met(double figure) const { return kind == AtLeast ? figure >= value : figure <= value; }
        // "at most 2.00"; a summary's prose may want the value as short as it goes ("%g").
        std::string text(const char *valueFormat = "%.2f") const
        {
            char number[32];
            std::snprintf(number, sizeof number, valueFormat, value);
            return std::string(kind == AtLeast ? "at least " : "at most ") + number;
        }
    };

    struct Comparison
    {
        std::string ours;
        std::string reference;
        // What the ratio means; empty for a speed comparison of two ways.
        std::string caption = {};
        // Multiplies the ratio, e.g. to turn the growth of a whole run into that of one item.
        double scale = 1.0;
        Clock clock = Clock::Real;
        Goal goal = {};
        // Goals for the rows `goal` does not name. A row takes the first goal,
        // `goal` then these in order, whose `rows` its label holds; one of kind
        // None leaves the rows it names without a goal (a baseline's, say).
        std::vector<Goal> moreGoals = {};

        const Goal *goalFor(const std::string &label) const
        {
            std::vector<const Goal *> goals {&goal};
            for (const Goal &other : moreGoals)
                goals.push_back(&other);
            for (const Goal *candidate : goals) {
                const bool namesNoRows = candidate->kind == Goal::None && candidate->rows.empty();
                if (!namesNoRows && label.find(candidate->rows) != std::string::npos)
                    return candidate->kind == Goal::None ? nullptr : candidate;
            }
            return nullptr;
        }
    };

    explicit RatioReporter(std::initializer_list<Comparison> comparisons = {})
        : m_comparisons(comparisons)
    { }
    // Speed comparisons only, as pairs of (our tag, reference tag).
    explicit RatioReporter(const std::vector<std::pair<std::string, std::string>> &tags)
    {
        for (const auto &[ours, reference] : tags)
            m_comparisons.push_back({ours, reference});
    }

    // A line for the summary; lines print in the order of their keys, after the ratios.
    static void note(const std::string &key, const std::string &line) { notes()[key] = line; }
    // A figure against its goal, for the closing lines (the last value given for a figure counts).
    static void goal(const std::string &figure, double value, const Goal &goal) { goals()[figure] = {value, goal}; }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred)
                continue;
            // The aggregates of repeated runs come after the runs themselves.
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") {
                m_times[nameOf(run)] = run.GetAdjustedRealTime();
                m_cpuTimes[nameOf(run)] = run.GetAdjustedCPUTime();
                for (const auto &[counter, value] : run.counters)
                    m_counters[nameOf(run)][counter] = value;
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const Comparison &comparison : m_comparisons) {
            const std::map<std::string, double> &times = comparison.clock == Clock::Real ? m_times : m_cpuTimes;
            const char *time = comparison.clock == Clock::Real ? "time" : "thread CPU time";
            std::string rows;
            for (const auto &[name, oursTime] : times) {
                const std::vector<std::string> parts = split(name);
                for (size_t i = 0; i < parts.size(); ++i) {
                    if (parts[i] != comparison.ours)
                        continue;
                    std::vector<std::string> partner = parts;
                    partner[i] = comparison.reference;
                    const auto found = times.find(joined(partner));
                    if (found == times.end() || oursTime <= 0)
                        continue;
                    std::vector<std::string> label = parts;
                    label.erase(label.begin() + long(i));
                    const double ratio = comparison.scale * found->second / oursTime;
                    char row[160];
                    std::snprintf(row, sizeof row, "  %-48s %8.2fx", joined(label).c_str(), ratio);
                    rows += row;
                    if (const Goal *goal = comparison.goalFor(joined(label))) {
                        rows += "   goal " + goal->text() + (goal->met(ratio) ? ": met" : ": NOT MET");
                        const std::string &about = comparison.caption.empty()
                            ? comparison.ours + "/" + comparison.reference
                            : comparison.caption;
                        RatioReporter::goal(about + ": " + joined(label), ratio, *goal);
                    }
                    rows += "\n";
                }
            }
            if (rows.empty())
                continue;
            if (comparison.caption.empty())
                std::printf("\nspeed ratio %s/%s (%s of %s over %s of %s; above 1 means %s is faster)\n",
                            comparison.ours.c_str(), comparison.reference.c_str(), time, comparison.reference.c_str(),
                            time, comparison.ours.c_str(), comparison.ours.c_str());
            else
                std::printf("\n%s (%s of %s over %s of %s)\n", comparison.caption.c_str(), time,
                            comparison.reference.c_str(), time, comparison.ours.c_str());
            std::printf("%s", rows.c_str());
        }
        if (!notes().empty())
            std::printf("\n");
        for (const auto &[key, line] : notes())
            std::printf("%s\n", line.c_str());
        if (!goals().empty())
            std::printf("\n");
        for (const auto &[figure, value] : goals())
            std::printf("goal | %s | %.2f | %s | %s\n", figure.c_str(), value.first, value.second.text().c_str(),
                        value.second.met(value.first) ? "met" : "NOT MET");
        std::fflush(stdout);
    }

protected:
    // The time of a benchmark by its name and arguments; 0 when it did not run.
    double timeOf(const std::string &name) const { return valueOf(m_times, name); }
    // The same by the CPU time of the benchmark's thread.
    double cpuTimeOf(const std::string &name) const { return valueOf(m_cpuTimes, name); }
    // A counter of a benchmark by its name and arguments; none when it did not run or has no such counter.
    std::optional<double> counterOf(const std::string &name, const std::string &counter) const
    {
        const auto found = m_counters.find(name);
        if (found == m_counters.end() || found->second.count(counter) == 0)
            return std::nullopt;
        return found->second.at(counter);
    }

private:
    // A benchmark's name and arguments, without its run settings
    // ("iterations:500", "manual_time"), which need not match between partners.
    static std::string nameOf(const Run &run)
    {
        const benchmark::BenchmarkName &name = run.run_name;
        return name.args.empty() ? name.function_name : name.function_name + "/" + name.args;
    }

    static double valueOf(const std::map<std::string, double> &values, const std::string &name)
    {
        const auto found = values.find(name);
        return found == values.end() ? 0 : found->second;
    }

    static std::map<std::string, std::string> &notes()
    {
        static std::map<std::string, std::string> lines;
        return lines;
    }

    static std::map<std::string, std::pair<double, Goal>> &goals()
    {
        static std::map<std::string, std::pair<double, Goal>> figures;
        return figures;
    }

    static std::vector<std::string> split(const std::string &name)
    {
        std::vector<std::string> parts;
        size_t from = 0;
        for (size_t at; (at = name.find('/', from)) != std::string::npos; from = at + 1)
            parts.push_back(name.substr(from, at - from));
        parts.push_back(name.substr(from));
        return parts;
    }

    static std::string joined(const std::vector<std::string> &parts)
    {
        std::string name;
        for (const std::string &part : parts)
            name += (name.empty() ? "" : "/") + part;
        return name;
    }

    std::vector<Comparison> m_comparisons;
    std::map<std::string, double> m_times;
    std::map<std::string, double> m_cpuTimes;
    // By benchmark, then by counter name.
    std::map<std::string, std::map<std::string, double>> m_counters;
};
