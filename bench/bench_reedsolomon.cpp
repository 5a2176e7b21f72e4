// Reed-Solomon encode and reconstruct of the FEC layer against Intel ISA-L on
// the same code (our encoding matrix is handed to ISA-L), shard counts and sizes.
// Goals: encoding at least 0.5x ISA-L's throughput, every rebuild (with the
// inverse cached and a decoder's first) at least as fast as ISA-L's.
#include "interleavedruns.h"
#include "ratioreporter.h"
#include "threadcputime.h"
#include "udp/galoiskernels.h"
#include "udp/reedsolomon.h"

#include <benchmark/benchmark.h>
#include <isa-l/erasure_code.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace zorvi;

namespace {

struct Code
{
    int data;
    int parity;
};

const Code kCodes[] = {{3, 2}, {10, 3}, {200, 55}};
const size_t kSizes[] = {1400, 64 * 1024};

Shards randomShards(int count, size_t size)
{
    std::mt19937 random(size + size_t(count));
    Shards shards;
    for (int i = 0; i < count; ++i) {
        shards.push_back(std::make_shared<std::vector<uint8_t>>(size));
        for (uint8_t &b : *shards.back())
            b = uint8_t(random());
    }
    return shards;
}

// The encoding matrix as ReedSolomon uses it: identity on top, parity rows below.
std::vector<uint8_t> encodingMatrix(const Code &code)
{
    ReedSolomon rs(code.data, code.parity);
    const int total = code.data + code.parity;
    std::vector<uint8_t> matrix(size_t(total * code.data));
    // Encoding unit vectors reads the parity rows back out.
    for (int c = 0; c < code.data; ++c) {
        Shards unit(static_cast<size_t>(total));
        for (int i = 0; i < total; ++i)
            unit[size_t(i)] = std::make_shared<std::vector<uint8_t>>(1, uint8_t(i == c));
        rs.encode(unit);
        for (int r = 0; r < total; ++r)
            matrix[size_t(r * code.data + c)] = (*unit[size_t(r)])[0];
    }
    return matrix;
}

std::vector<uint8_t *> pointers(const Shards &shards, int from, int to)
{
    std::vector<uint8_t *> out;
    for (int i = from; i < to; ++i)
        out.push_back(shards[size_t(i)]->data());
    return out;
}

void encodeOurs(benchmark::State &state, Code code, size_t size)
{
    ReedSolomon rs(code.data, code.parity);
    Shards shards = randomShards(code.data + code.parity, size);
    for (auto _ : state) {
        rs.encode(shards);
        benchmark::DoNotOptimize(shards[size_t(code.data)]->data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size) * code.data);
    state.SetLabel(gfIsaName(gfBestIsa()));
}

// The encoding kernel alone on a given instruction set.
void encodeWithIsa(benchmark::State &state, Code code, size_t size, GfIsa isa)
{
    if (!gfIsaAvailable(isa)) {
        state.SkipWithError("instruction set not on this CPU");
        return;
    }
    const std::vector<uint8_t> matrix = encodingMatrix(code);
    Shards shards = randomShards(code.data + code.parity, size);
    std::vector<uint8_t *> data = pointers(shards, 0, code.data);
    std::vector<uint8_t *> parity = pointers(shards, code.data, code.data + code.parity);
    for (auto _ : state) {
        gfMatrixMul(isa, matrix.data() + code.data * code.data, code.parity, code.data, data.data(), parity.data(),
                    size);
        benchmark::DoNotOptimize(parity[0]);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size) * code.data);
}

using IsalEncode = void (*)(int, int, int, unsigned char *, unsigned char **, unsigned char **);

void encodeIsal(benchmark::State &state, Code code, size_t size, IsalEncode isalEncode)
{
    const std::vector<uint8_t> matrix = encodingMatrix(code);
    std::vector<uint8_t> tables(size_t(32 * code.data * code.parity));
    ec_init_tables(code.data, code.parity, const_cast<uint8_t *>(matrix.data()) + code.data * code.data, tables.data());
    Shards shards = randomShards(code.data + code.parity, size);
    std::vector<uint8_t *> data = pointers(shards, 0, code.data);
    std::vector<uint8_t *> parity = pointers(shards, code.data, code.data + code.parity);

    // Same code, same parity: otherwise the comparison would be meaningless.
    Shards check = randomShards(code.data + code.parity, size);
    ReedSolomon(code.data, code.parity).encode(check);
    ec_encode_data(int(size), code.data, code.parity, tables.data(), data.data(), parity.data());
    for (int i = code.data; i < code.data + code.parity; ++i) {
        if (*shards[size_t(i)] != *check[size_t(i)]) {
            state.SkipWithError("ISA-L parity differs from ours");
            return;
        }
    }

    for (auto _ : state) {
        isalEncode(int(size), code.data, code.parity, tables.data(), data.data(), parity.data());
        benchmark::DoNotOptimize(parity[0]);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size) * code.data);
}

int lostCount(const Code &code)
{
    return std::min(code.data, code.parity);
}

// Small rebuilds take a tenth of a microsecond or so, and reading the
// thread's clock costs over a microsecond on a loaded virtual machine and
// leaves the caches and address translations colder for what follows: they
// are timed in batches long enough for the clock to fade. A batch's first
// rebuilds keep at most 256 shards (what the shard pool holds once nobody
// does), as as many connections opened one after another would.
int batchFor(Code code, size_t size)
{
    return size_t(code.data) * size < 64 * 1024 ? 256 / lostCount(code) : 1;
}

// Loses the first data shards, as many as the parity can cover, and rebuilds
// them; a first-time rebuild starts with an empty inversion cache.
void reconstructOurs(benchmark::State &state, Code code, size_t size, bool cached)
{
    const Shards original = [&] {
        Shards shards = randomShards(code.data + code.parity, size);
        ReedSolomon(code.data, code.parity).encode(shards);
        return shards;
    }();
    const int batch = batchFor(code, size);
    // A new connection's decoder for each first rebuild; the reader lets go
    // of the rebuilt shards before the next group, as the transport does.
    std::vector<std::unique_ptr<ReedSolomon>> decoders(static_cast<size_t>(cached ? 1 : batch));
    for (auto &decoder : decoders)
        decoder = std::make_unique<ReedSolomon>(code.data, code.parity);
    Shards shards = original;
    for (auto _ : state) {
        if (!cached) {
            for (auto &decoder : decoders)
                decoder = std::make_unique<ReedSolomon>(code.data, code.parity);
        }
        const double start = threadCpuSeconds();
        for (size_t b = 0; b < size_t(batch); ++b) {
            for (int i = 0; i < lostCount(code); ++i)
                shards[size_t(i)] = nullptr;
            decoders[cached ? 0 : b]->reconstruct(shards);
        }
        state.SetIterationTime(threadCpuSeconds() - start);
    }
    if (*shards[0] != *original[0])
        state.SkipWithError("rebuilt shard differs");
    state.SetBytesProcessed(int64_t(state.iterations()) * batch * int64_t(size) * lostCount(code));
}

void reconstructIsal(benchmark::State &state, Code code, size_t size, bool cached)
{
    const std::vector<uint8_t> matrix = encodingMatrix(code);
    Shards shards = randomShards(code.data + code.parity, size);
    ReedSolomon(code.data, code.parity).encode(shards);
    const int lost = lostCount(code);
    // The survivors: the remaining data shards and the first parity shards.
    std::vector<int> survivors;
    for (int i = lost; i < code.data + lost; ++i)
        survivors.push_back(i);
    std::vector<uint8_t *> sources;
    for (int i : survivors)
        sources.push_back(shards[size_t(i)]->data());
    std::vector<std::vector<uint8_t>> rebuilt(static_cast<size_t>(lost), std::vector<uint8_t>(size));
    std::vector<uint8_t *> outputs;
    for (auto &shard : rebuilt)
        outputs.push_back(shard.data());

    const int k = code.data;
    std::vector<uint8_t> survivorRows(size_t(k * k)), inverse(size_t(k * k)), decode(size_t(lost * k));
    std::vector<uint8_t> tables(size_t(32 * k * lost));
    auto prepare = [&] {
        for (int r = 0; r < k; ++r)
            std::memcpy(&survivorRows[size_t(r * k)], &matrix[size_t(survivors[size_t(r)] * k)], size_t(k));
        if (gf_invert_matrix(survivorRows.data(), inverse.data(), k) != 0)
            std::abort();
        std::memcpy(decode.data(), inverse.data(), size_t(lost * k)); // rows of the lost data shards 0..lost-1
        ec_init_tables(k, lost, decode.data(), tables.data());
    };
    prepare();
    const int batch = batchFor(code, size);
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        for (int b = 0; b < batch; ++b) {
            if (!cached)
                prepare();
            ec_encode_data(int(size), k, lost, tables.data(), sources.data(), outputs.data());
        }
        state.SetIterationTime(threadCpuSeconds() - start);
    }
    if (rebuilt[0] != *shards[0])
        state.SkipWithError("rebuilt shard differs");
    state.SetBytesProcessed(int64_t(state.iterations()) * batch * int64_t(size) * lost);
}

std::string caseName(const char *operation, const char *side, Code code, size_t size)
{
    return std::string(operation) + "/" + side + "/" + std::to_string(code.data) + "x" + std::to_string(code.parity)
        + "/" + std::to_string(size);
}

} // namespace

int main(int argc, char **argv)
{
    for (const Code &code : kCodes) {
        for (size_t size : kSizes) {
            benchmark::RegisterBenchmark(caseName("encode", "ours", code, size).c_str(), encodeOurs, code, size);
            benchmark::RegisterBenchmark(caseName("encode", "isal", code, size).c_str(), encodeIsal, code, size,
                                         ec_encode_data);
            // Both sides held to AVX2, for machines without AVX-512.
            benchmark::RegisterBenchmark(caseName("encode", "avx2", code, size).c_str(), encodeWithIsa, code, size,
                                         GfIsa::Avx2);
            benchmark::RegisterBenchmark(caseName("encode", "isal_avx2", code, size).c_str(), encodeIsal, code, size,
                                         ec_encode_data_avx2);
            for (bool cached : {true, false}) {
                const char *operation = cached ? "reconstruct_cached" : "reconstruct_first";
                benchmark::RegisterBenchmark(caseName(operation, "ours", code, size).c_str(), reconstructOurs, code,
                                             size, cached)
                    ->UseManualTime();
                benchmark::RegisterBenchmark(caseName(operation, "isal", code, size).c_str(), reconstructIsal, code,
                                             size, cached)
                    ->UseManualTime();
            }
        }
    }
    InterleavedRuns runs(argc, argv);
    benchmark::Initialize(&runs.argc(), runs.argv());
    using Goal = RatioReporter::Goal;
    const Goal encodeGoal {Goal::AtLeast, 0.5, "encode"};
    RatioReporter reporter(
        {{"ours", "isal", "", 1.0, RatioReporter::Clock::Real, encodeGoal, {{Goal::AtLeast, 1.0, "reconstruct"}}},
         {"avx2", "isal_avx2", "", 1.0, RatioReporter::Clock::Real, encodeGoal}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
