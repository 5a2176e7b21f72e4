/*
 * Turns the text of kernel and distribution files into figures and names, with no file access and
 * no state. Each parser picks its line or fields with the helpers below, which hand around views
 * into the caller's text, and returns values of its own. number() accepts a word only as a whole,
 * and limits are tested before sums and products, so damaged text ends as nothing, an empty string
 * or 0 instead of a wrapped figure.
 */
#include "procparsers.h"

#include <charconv>
#include <vector>

namespace {

// Gives a view into the same text. For " model name\t" the first kept character is at 1 and the
// last at 10, so 10 characters remain.
std::string_view trimmed(std::string_view text)
{
    const char *space = " \t\r\n";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// Calls line(text) for every line until it answers true.
template<typename F> void eachLine(std::string_view text, F line)
{
    while (!text.empty()) {
        const size_t end = text.find('\n');
        // Without a newline end is npos, and substr then takes the whole rest, so an unterminated
        // last line is seen too. A final newline does not add an empty line.
        if (line(text.substr(0, end)))
            return;
        if (end == std::string_view::npos)
            return;
        text.remove_prefix(end + 1);
    }
}

// Runs of spaces and tabs separate words, so "cpu  10" gives two. A newline does not separate:
// callers pass a single line or trim the end first.
std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> found;
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = text.find_first_not_of(" \t", at);
        if (start == std::string_view::npos)
            break;
        size_t end = text.find_first_of(" \t", start);
        if (end == std::string_view::npos)
            end = text.size();
        found.push_back(text.substr(start, end - start));
        at = end;
    }
    return found;
}

std::optional<uint64_t> number(std::string_view text)
{
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that does not fit, so the end is compared too:
    // "42kB" gives nothing, and so do "-1", " 42" and a value above 64 bits.
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// Ticks to 100-ns units, or nothing when that would not fit.
std::optional<uint64_t> ticksToUnits(uint64_t ticks, long ticksPerSecond)
{
    // A rate above the units per second would make unitsPerTick 0 and the next test a division by
    // zero. At 100 ticks a second a tick is 100,000 units, so 250 ticks give 25,000,000, or 2.5
    // seconds.
    if (ticksPerSecond <= 0 || uint64_t(ticksPerSecond) > kProcUnitsPerSecond)
        return std::nullopt;
    const uint64_t unitsPerTick = kProcUnitsPerSecond / uint64_t(ticksPerSecond);
    if (ticks > UINT64_MAX / unitsPerTick)
        return std::nullopt;
    return ticks * unitsPerTick;
}

std::optional<uint64_t> meminfoKiB(std::string_view text, std::string_view key)
{
    std::optional<uint64_t> value;
    eachLine(text, [&](std::string_view line) {
        // The length is tested first because line[key.size()] is read last. The colon must follow
        // at once, so a longer name that begins with key does not match.
        if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ':')
            return false;
        const std::vector<std::string_view> fields = words(line.substr(key.size() + 1));
        value = fields.empty() ? std::nullopt : number(fields.front());
        // A matching line without a readable number does not end the search.
        return value.has_value();
    });
    return value;
}

} // namespace

std::optional<ProcCpuTimes> parseProcStat(std::string_view text, long ticksPerSecond)
{
    const std::vector<std::string_view> fields = words(text.substr(0, text.find('\n')));
    // cpu user nice system idle [iowait irq softirq ...]
    if (fields.size() < 5 || fields[0] != "cpu")
        return std::nullopt;
    uint64_t ticks[7] = {};
    // Columns the line lacks stay 0, and those after the seventh are ignored.
    for (size_t i = 0; i < 7 && i + 1 < fields.size(); ++i) {
        const std::optional<uint64_t> value = number(fields[i + 1]);
        // The largest sum below has five terms, so an eighth of the range for each cannot
        // overflow.
        if (!value || *value > UINT64_MAX / 8)
            return std::nullopt;
        ticks[i] = *value;
    }
    const std::optional<uint64_t> user = ticksToUnits(ticks[0] + ticks[1], ticksPerSecond);
    const std::optional<uint64_t> idle = ticksToUnits(ticks[3] + ticks[4], ticksPerSecond);
    // Despite its name, this includes the idle time, as ProcCpuTimes::kernel requires. "cpu 10 2 5
    // 80 3 1 1" gives user 12, idle 83 and kernel 5 + 1 + 1 + 80 + 3 = 90 ticks; kernel minus idle
    // leaves the 7 ticks of system work.
    const std::optional<uint64_t> busy
        = ticksToUnits(ticks[2] + ticks[5] + ticks[6] + ticks[3] + ticks[4], ticksPerSecond);
    if (!user || !idle || !busy)
        return std::nullopt;
    return ProcCpuTimes {*idle, *busy, *user};
}

std::optional<ProcMemory> parseMemInfo(std::string_view text)
{
    const std::optional<uint64_t> total = meminfoKiB(text, "MemTotal");
    std::optional<uint64_t> available = meminfoKiB(text, "MemAvailable");
    if (!available) // kernels before 3.14
        available = meminfoKiB(text, "MemFree");
    if (!total || !available || *total > UINT64_MAX / 1024 || *available > UINT64_MAX / 1024)
        return std::nullopt;
    return ProcMemory {*total * 1024, *available * 1024};
}

std::string parseCpuInfo(std::string_view text)
{
    std::string name;
    eachLine(text, [&](std::string_view line) {
        const size_t colon = line.find(':');
        // The key is padded with a tab before the colon, hence the trimming. Splitting at the
        // first colon leaves later ones in the name.
        if (colon == std::string_view::npos || colon == 0 || trimmed(line.substr(0, colon)) != "model name")
            return false;
        name = std::string(trimmed(line.substr(colon + 1)));
        return true;
    });
    return name;
}

// pid (comm) state ppid ... utime stime: utime and stime are the 14th and
// 15th fields; comm may hold spaces and parentheses, so count from the last
// ')'.
std::optional<uint64_t> parseProcessCpuTime(std::string_view text, long ticksPerSecond)
{
    const size_t close = text.rfind(')');
    if (close == std::string_view::npos)
        return std::nullopt;
    const std::vector<std::string_view> fields = words(trimmed(text.substr(close + 1)));
    // Fields from the state on: state is 3rd overall, utime 14th, stime 15th.
    if (fields.size() < 13)
        return std::nullopt;
    const std::optional<uint64_t> user = number(fields[11]);
    const std::optional<uint64_t> system = number(fields[12]);
    // Half the range for each keeps their sum from wrapping.
    if (!user || !system || *user > UINT64_MAX / 2 || *system > UINT64_MAX / 2)
        return std::nullopt;
    return ticksToUnits(*user + *system, ticksPerSecond);
}

std::optional<uint64_t> parseStatmResidentPages(std::string_view text)
{
    const std::vector<std::string_view> fields = words(text.substr(0, text.find('\n')));
    return fields.size() < 2 ? std::nullopt : number(fields[1]);
}

int parseStatusThreads(std::string_view text)
{
    int threads = 0;
    eachLine(text, [&](std::string_view line) {
        constexpr std::string_view key = "Threads:";
        if (line.substr(0, key.size()) != key)
            return false;
        const std::optional<uint64_t> value = number(trimmed(line.substr(key.size())));
        // A count too large for an int becomes 0, not a negative number.
        threads = value && *value <= uint64_t(INT32_MAX) ? int(*value) : 0;
        return true;
    });
    return threads;
}

std::string parseOsPrettyName(std::string_view text)
{
    std::string name;
    eachLine(text, [&](std::string_view raw) {
        const std::string_view line = trimmed(raw);
        constexpr std::string_view key = "PRETTY_NAME=";
        if (line.substr(0, key.size()) != key)
            return false;
        std::string_view value = line.substr(key.size());
        // Shell-style quoting: one pair of quotes around, backslash escapes inside.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        for (size_t i = 0; i < value.size(); ++i) {
            // Drops the backslash and keeps what follows, so \" becomes a plain quote. A backslash
            // at the very end has nothing to escape and stays.
            if (value[i] == '\\' && i + 1 < value.size())
                ++i;
            name += value[i];
        }
        return true;
    });
    return name;
}

std::optional<std::pair<int, int>> parseModeSize(std::string_view text)
{
    const std::string_view line = trimmed(text.substr(0, text.find('\n')));
    const size_t x = line.find('x');
    if (x == std::string_view::npos)
        return std::nullopt;
    // Interlaced modes end in 'i'.
    std::string_view height = line.substr(x + 1);
    if (!height.empty() && height.back() == 'i')
        height.remove_suffix(1);
    const std::optional<uint64_t> w = number(line.substr(0, x));
    const std::optional<uint64_t> h = number(height);
    // "1920x1080i" passes as 1920 by 1080. Zero sizes are refused, and the upper limit makes the
    // casts to int exact.
    if (!w || !h || *w == 0 || *h == 0 || *w > 65535 || *h > 65535)
        return std::nullopt;
    return std::make_pair(int(*w), int(*h));
}
