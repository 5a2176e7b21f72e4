// Runs a libFuzzer-style target as a plain, repeatable test: every seed file
// first, then a bounded number of mutations drawn from a fixed-seed generator.
// Usage: <fuzzer> [--runs=N] [--seed=S] [seed-file-or-folder...]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// The target under test, linked in from its own source. Its return value is ignored: a failure
// shows only by ending the process.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

// Adds one seed per file and descends into folders. A path that cannot be read is reported and
// skipped, so the run goes on without it.
void collectSeeds(const std::filesystem::path &path, std::vector<Bytes> &seeds)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        std::vector<std::filesystem::path> files;
        for (const auto &entry : std::filesystem::directory_iterator(path, ec))
            files.push_back(entry.path());
        // Directory iteration has no fixed order. Sorting keeps each seed at the same index, which
        // the seeded choice in main() relies on to repeat a run.
        std::sort(files.begin(), files.end());
        for (const auto &file : files)
            collectSeeds(file, seeds);
        return;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "fuzzdriver: cannot read seed %s\n", path.c_str());
        return;
    }
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Mutator
{
public:
    explicit Mutator(uint32_t seed)
        : m_rng(seed)
    { }

    // Applies one to four random changes to a copy, so the seed itself stays intact for later
    // rounds.
    Bytes mutate(const Bytes &base, const std::vector<Bytes> &pool)
    {
        Bytes data = base;
        const int steps = 1 + int(next(4));
        for (int i = 0; i < steps; ++i)
            mutateOnce(data, pool);
        return data;
    }

private:
    // Gives a value from 0 to bound - 1; a bound of 0 gives 0 and draws nothing from the
    // generator.
    uint32_t next(uint32_t bound) { return bound == 0 ? 0 : uint32_t(m_rng() % bound); }

    void mutateOnce(Bytes &data, const std::vector<Bytes> &pool)
    {
        static const uint8_t interesting[] = {0, 1, 0x7f, 0x80, 0xff, 0xfe, '"', '{', '}', '[', ']', ':', ',', '\\'};
        switch (next(9)) {
        case 0: // flip a bit
            if (!data.empty())
                data[next(data.size())] ^= uint8_t(1u << next(8));
            break;
        case 1: // set an interesting byte
            if (!data.empty())
                data[next(data.size())] = interesting[next(sizeof interesting)];
            break;
        case 2: // insert random bytes
            // Inserts one to eight copies of a single random byte; size() + 1 makes the end a
            // possible position and lets this work on empty data.
            data.insert(data.begin() + next(data.size() + 1), 1 + next(8), uint8_t(m_rng()));
            break;
        case 3: // erase a range
            if (!data.empty()) {
                const size_t at = next(data.size());
                // Keeps the range inside the data: with 10 bytes and at = 7, min(16, 3) allows a
                // count of 1 to 3, so the erase ends at 10 at the latest.
                const size_t count = 1 + next(uint32_t(std::min<size_t>(16, data.size() - at)));
                data.erase(data.begin() + at, data.begin() + at + count);
            }
            break;
        case 4: // truncate
            // The new size runs from 0 to the current one, so this may empty the data or leave it
            // unchanged.
            data.resize(next(data.size() + 1));
            break;
        case 5: // overwrite four bytes with an extreme 32-bit value
            if (data.size() >= 4) {
                const uint32_t values[]
                    = {0u, 1u, 0x7fffffffu, 0x80000000u, 0xffffffffu, 0xfffffffeu, uint32_t(m_rng())};
                const uint32_t v = values[next(7)];
                // The last start that leaves room for four bytes is size() - 4: with 6 bytes the
                // bound is 3 and the start is 0, 1 or 2. memcpy allows an unaligned start.
                std::memcpy(&data[next(data.size() - 3)], &v, 4);
            }
            break;
        case 6: // splice with another seed
            if (!pool.empty()) {
                const Bytes &other = pool[next(pool.size())];
                if (!other.empty()) {
                    const size_t from = next(other.size());
                    // Inserts the other seed's tail, from a random offset to its end, so at least
                    // one byte is added.
                    data.insert(data.begin() + next(data.size() + 1), other.begin() + from, other.end());
                }
            }
            break;
        case 7: // duplicate a range
            // Repeated doubling is bounded here: data of 65536 bytes or more is left as it is.
            if (!data.empty() && data.size() < 1 << 16) {
                const size_t at = next(data.size());
                const size_t count = 1 + next(uint32_t(std::min<size_t>(64, data.size() - at)));
                // A vector must not insert a range of its own elements, since the insertion can
                // move them; hence the separate copy.
                Bytes copy(data.begin() + at, data.begin() + at + count);
                data.insert(data.begin() + next(data.size() + 1), copy.begin(), copy.end());
            }
            break;
        default: // random byte
            if (!data.empty())
                data[next(data.size())] = uint8_t(m_rng());
            break;
        }
    }

    std::mt19937 m_rng;
};

} // namespace

int main(int argc, char **argv)
{
    long runs = 20000;
    uint32_t seed = 12345;
    std::vector<Bytes> seeds;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--runs=", 7) == 0)
            runs = std::strtol(argv[i] + 7, nullptr, 10);
        else if (std::strncmp(argv[i], "--seed=", 7) == 0)
            seed = uint32_t(std::strtoul(argv[i] + 7, nullptr, 10));
        else
            collectSeeds(argv[i], seeds);
    }
    // One empty input stands in when no seed was read, so the modulo below never divides by zero.
    if (seeds.empty())
        seeds.emplace_back();

    for (const Bytes &s : seeds)
        LLVMFuzzerTestOneInput(s.data(), s.size());

    Mutator mutator(seed);
    // Seeds are picked by a generator of their own, so the number of draws a mutation makes does
    // not shift which seed comes next.
    std::mt19937 pick(seed ^ 0x9e3779b9u);
    for (long i = 0; i < runs; ++i) {
        const Bytes input = mutator.mutate(seeds[pick() % seeds.size()], seeds);
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    // Reached only if no input ended the process.
    std::printf("fuzzdriver: %zu seeds, %ld mutated inputs, no failure\n", seeds.size(), runs);
    return 0;
}
