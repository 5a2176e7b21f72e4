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
//
// A median says little when most repetitions of one side were held up: a row
// with a goal whose either side's repetitions spread more than kMaxSpread
// (standard deviation over mean) has both sides measured again, once, on the
// same schedule; if still unsteady, its verdict is "not judged (...)", naming
// the side and its spread, never met or missed.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    enum class Clock { Real, ThreadCpu };

    // Beyond this spread of one side's repetitions a ratio is not judged.
    static constexpr double kMaxSpread = 0.5;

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
    // notJudged, when not empty, says why the figure is not judged.
    static void goal(const std::string &figure, double value, const Goal &goal, const std::string &notJudged = {})
    {
        goals()[figure] = {value, goal, notJudged};
    }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        keep(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        measureUnsteadyAgain();
        std::ostream &out = GetOutputStream();
        for (const Comparison &comparison : m_comparisons) {
            const char *time = comparison.clock == Clock::Real ? "time" : "thread CPU time";
            std::string text;
            for (const Row &row : rowsOf(comparison)) {
                text += format("  %-48s %8.2fx", row.label.c_str(), row.ratio);
                if (row.goal) {
                    const std::string notJudged = notJudgedWhy(comparison, row);
                    text += "   goal " + row.goal->text() + ": " + verdict(row.ratio, *row.goal, notJudged);
                    const std::string &about = comparison.caption.empty() ? comparison.ours + "/" + comparison.reference
                                                                          : comparison.caption;
                    RatioReporter::goal(about + ": " + row.label, row.ratio, *row.goal, notJudged);
                }
                text += "\n";
            }
            if (text.empty())
                continue;
            if (comparison.caption.empty())
                out << format("\nspeed ratio %s/%s (%s of %s over %s of %s; above 1 means %s is faster)\n",
                              comparison.ours.c_str(), comparison.reference.c_str(), time, comparison.reference.c_str(),
                              time, comparison.ours.c_str(), comparison.ours.c_str());
            else
                out << format("\n%s (%s of %s over %s of %s)\n", comparison.caption.c_str(), time,
                              comparison.reference.c_str(), time, comparison.ours.c_str());
            out << text;
        }
        if (!notes().empty())
            out << "\n";
        for (const auto &[key, line] : notes())
            out << line << "\n";
        if (!goals().empty())
            out << "\n";
        for (const auto &[name, figure] : goals())
            out << format("goal | %s | %.2f | %s | %s\n", name.c_str(), figure.value, figure.goal.text().c_str(),
                          verdict(figure.value, figure.goal, figure.notJudged).c_str());
        out.flush();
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
    // One ratio of a comparison: its label is the benchmarks' common name.
    struct Row
    {
        std::string label;
        std::string ours;
        std::string reference;
        double ratio = 0;
        const Goal *goal = nullptr;
    };

    struct Figure
    {
        double value = 0;
        Goal goal;
        std::string notJudged;
    };

    // The mean and standard deviation of a benchmark's repetitions, by clock.
    struct Spread
    {
        std::optional<double> mean[2];
        std::optional<double> deviation[2];
    };

    // Measures a benchmark again for its RatioReporter: shown as the first
    // measurement was, kept in place of it.
    class Again : public benchmark::ConsoleReporter
    {
    public:
        explicit Again(RatioReporter &owner)
            : m_owner(owner)
        {
            SetOutputStream(&owner.GetOutputStream());
            SetErrorStream(&owner.GetErrorStream());
        }

        void ReportRuns(const std::vector<Run> &runs) override
        {
            ConsoleReporter::ReportRuns(runs);
            m_owner.keep(runs);
        }

    private:
        RatioReporter &m_owner;
    };

    void keep(const std::vector<Run> &runs)
    {
        for (const Run &run : runs) {
            if (run.error_occurred)
                continue;
            const std::string name = nameOf(run);
            m_fullNames[name] = run.run_name.str();
            // The aggregates of repeated runs come after the runs themselves.
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") {
                m_times[name] = run.GetAdjustedRealTime();
                m_cpuTimes[name] = run.GetAdjustedCPUTime();
                for (const auto &[counter, value] : run.counters)
                    m_counters[name][counter] = value;
            } else if (run.aggregate_name == "mean" || run.aggregate_name == "stddev") {
                std::optional<double> *moments
                    = run.aggregate_name == "mean" ? m_spreads[name].mean : m_spreads[name].deviation;
                moments[int(Clock::Real)] = run.GetAdjustedRealTime();
                moments[int(Clock::ThreadCpu)] = run.GetAdjustedCPUTime();
            }
        }
    }

    std::vector<Row> rowsOf(const Comparison &comparison) const
    {
        const std::map<std::string, double> &times = comparison.clock == Clock::Real ? m_times : m_cpuTimes;
        std::vector<Row> rows;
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
                rows.push_back({joined(label), name, found->first, ratio, comparison.goalFor(joined(label))});
            }
        }
        return rows;
    }

    // The repetitions' standard deviation over their mean; none without repetitions.
    std::optional<double> spreadOf(const std::string &name, Clock clock) const
    {
        const auto found = m_spreads.find(name);
        if (found == m_spreads.end())
            return std::nullopt;
        const std::optional<double> &mean = found->second.mean[int(clock)];
        const std::optional<double> &deviation = found->second.deviation[int(clock)];
        if (!mean || !deviation || *mean <= 0)
            return std::nullopt;
        return *deviation / *mean;
    }

    // Why a row cannot be judged: the sides whose repetitions spread too widely; empty when it can.
    std::string notJudgedWhy(const Comparison &comparison, const Row &row) const
    {
        std::string sides;
        for (const auto &[tag, name] :
             {std::make_pair(comparison.ours, row.ours), std::make_pair(comparison.reference, row.reference)}) {
            const std::optional<double> spread = spreadOf(name, comparison.clock);
            if (spread && *spread > kMaxSpread)
                sides += format("%s%s spread %.0f %%", sides.empty() ? "" : ", ", tag.c_str(), *spread * 100);
        }
        if (sides.empty())
            return {};
        return "repetitions of " + sides + format(", over %.0f %%", kMaxSpread * 100);
    }

    static std::string verdict(double value, const Goal &goal, const std::string &notJudged)
    {
        if (!notJudged.empty())
            return "not judged (" + notJudged + ")";
        return goal.met(value) ? "met" : "NOT MET";
    }

    // The benchmarks of the rows with a goal that cannot be judged run once
    // more, interleaved as before, and stand by that measurement.
    void measureUnsteadyAgain()
    {
        if (m_measuredAgain)
            return;
        m_measuredAgain = true;
        std::set<std::string> names;
        for (const Comparison &comparison : m_comparisons) {
            for (const Row &row : rowsOf(comparison)) {
                if (row.goal && !notJudgedWhy(comparison, row).empty()) {
                    names.insert(row.ours);
                    names.insert(row.reference);
                }
            }
        }
        if (names.empty())
            return;
        std::string filter;
        std::string list;
        for (const std::string &name : names) {
            filter += (filter.empty() ? "^(" : "|") + escaped(m_fullNames[name]);
            list += (list.empty() ? "" : ", ") + name;
        }
        GetOutputStream() << "\nmeasured again, their repetitions spread over " << format("%.0f %%", kMaxSpread * 100)
                          << ": " << list << "\n";
        Again again(*this);
        benchmark::RunSpecifiedBenchmarks(&again, filter + ")$");
    }

    template<typename... Args> static std::string format(const char *pattern, Args... args)
    {
        const int size = std::snprintf(nullptr, 0, pattern, args...);
        if (size <= 0)
            return {};
        std::string text(size_t(size) + 1, '\0');
        std::snprintf(text.data(), text.size(), pattern, args...);
        text.resize(size_t(size));
        return text;
    }

    // A benchmark's name as a regular expression that matches only it.
    static std::string escaped(const std::string &name)
    {
        std::string pattern;
        for (const char c : name) {
            if (std::string(".[]{}()\\*+?^$|").find(c) != std::string::npos)
                pattern += '\\';
            pattern += c;
        }
        return pattern;
    }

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

    static std::map<std::string, Figure> &goals()
    {
        static std::map<std::string, Figure> figures;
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
    std::map<std::string, Spread> m_spreads;
    // The names the benchmark library matches a filter against, run settings included.
    std::map<std::string, std::string> m_fullNames;
    bool m_measuredAgain = false;
};
