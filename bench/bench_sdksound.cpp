// Sound from one host to another through sdk-server, over TCP and over UDP
// signalling (the sound itself always travels the media relay's UDP): one
// demo host feeds a marked sound from a WAV file, words of a tone between
// pauses, each word at a pitch of its own; the other plays it. Both note when
// each 20 ms block was handed over, on the machine's steady clock. Each word
// is found where it was fed and where it was played: the delay from mouth to
// ear, its median and its spread (highest less lowest) over 60 s, and the
// share of the words' sound a listener missed (words never heard, a word's
// lost start or end, sound squeezed out, gaps of 3 ms and more inside a
// word or between its pieces). The mouth feeds at a pace of its own, timed
// against the wall clock. The first 5 s of sound are the buffers' time to
// learn and are not counted.
#include "childprocess.h"
#include "ratioreporter.h"
#include "soundbursts.h"
#include "wavfile.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 16000;
constexpr size_t kBlock = 320;
constexpr int kWords = 12;
constexpr double kFirstPitchHz = 200;
constexpr double kPitchStepHz = 30;
constexpr int kStepMs = 30000;
constexpr auto kLearning = std::chrono::seconds(5);
constexpr auto kMeasured = std::chrono::seconds(60);
constexpr double kLatestMatchUs = 2e6;

// The marked sound: kWords words of 200 to 500 ms, word w at
// kFirstPitchHz + w * kPitchStepHz, each after a pause of 150 to 400 ms.
std::vector<int16_t> markedSound()
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int> wordMs(200, 500);
    std::uniform_int_distribution<int> pauseMs(150, 400);
    std::vector<int16_t> sound;
    for (int word = 0; word < kWords; ++word) {
        sound.insert(sound.end(), size_t(pauseMs(random) * kRate / 1000), int16_t(0));
        const double hz = kFirstPitchHz + word * kPitchStepHz;
        const size_t length = size_t(wordMs(random) * kRate / 1000);
        for (size_t i = 0; i < length; ++i)
            sound.push_back(int16_t(std::lround(8000 * std::sin(2 * M_PI * hz * double(i) / kRate))));
    }
    return sound;
}

// Which word a burst is, by its pitch (gaps inside it left out); -1 for none.
int wordOf(const std::vector<int16_t> &sound, const SoundBurst &burst)
{
    int crossings = 0;
    for (size_t i = burst.start + 1; i < burst.end; ++i)
        crossings += (sound[i - 1] < 0) != (sound[i] < 0);
    const double hz = crossings * double(kRate) / (2.0 * double(burst.end - burst.start - burst.gapSamples));
    const int word = int(std::lround((hz - kFirstPitchHz) / kPitchStepHz));
    return word >= 0 && word < kWords ? word : -1;
}

// The blocks a host noted: (first sample, steady microseconds), in order.
using Times = std::vector<std::pair<uint64_t, int64_t>>;

Times readTimes(const std::string &path, const std::string &way)
{
    Times times;
    std::ifstream file(path);
    std::string kind;
    uint64_t sample = 0;
    int64_t us = 0;
    while (file >> kind >> sample >> us)
        if (kind == way)
            times.emplace_back(sample, us);
    return times;
}

// When a sample was handed over: its block's time and its place in the block.
double sampleUs(const Times &times, uint64_t sample)
{
    auto block = std::upper_bound(times.begin(), times.end(), sample,
                                  [](uint64_t s, const std::pair<uint64_t, int64_t> &b) { return s < b.first; });
    if (block == times.begin())
        return NAN;
    --block;
    if (sample >= block->first + kBlock)
        return NAN;
    return double(block->second) + double(sample - block->first) * 1e6 / kRate;
}

struct Word
{
    int word;
    double us;
    size_t samples;
};

struct Figures
{
    double medianMs = NAN;
    double spreadMs = NAN;
    double p5Ms = NAN;
    double p95Ms = NAN;
    double lostPercent = NAN;
    double gapPercent = NAN; // of it, in gaps
    double cutPercent = NAN; // of it, cut off or squeezed out
    double mouthOffPercent = NAN; // how far the mouth's pace was off the wall clock's
    size_t wordsFed = 0;
    size_t wordsHeard = 0;
};

// How far the sound fed between the times from and to (steady
// microseconds) was off the wall clock's time between its first and last
// block, in percent of it.
double offRealTimePercent(const Times &fed, double from, double to)
{
    const auto first = std::find_if(fed.begin(), fed.end(), [from](const auto &b) { return double(b.second) >= from; });
    const auto end = std::find_if(first, fed.end(), [to](const auto &b) { return double(b.second) >= to; });
    if (end - first < 2)
        return NAN;
    const auto last = end - 1;
    const double fedUs = double(last->first - first->first) * 1e6 / kRate;
    const double wallUs = double(last->second - first->second);
    return 100.0 * std::abs(fedUs - wallUs) / wallUs;
}

// Matches each word heard to the latest word of its pitch fed before it,
// at most kLatestMatchUs before.
Figures measure(const std::vector<int16_t> &file, const Times &fed, const std::vector<int16_t> &played,
                const Times &playedTimes)
{
    std::vector<Word> mouth;
    const std::vector<SoundBurst> fileWords = findBursts(file);
    const uint64_t fedSamples = fed.empty() ? 0 : fed.back().first + kBlock;
    for (uint64_t loop = 0; loop * file.size() < fedSamples; ++loop)
        for (const SoundBurst &burst : fileWords) {
            const double us = sampleUs(fed, loop * file.size() + burst.start);
            if (!std::isnan(us))
                mouth.push_back({wordOf(file, burst), us, burst.end - burst.start});
        }
    Figures figures;
    std::map<size_t, std::vector<SoundBurst>> heardOf; // mouth word -> its bursts heard
    for (const SoundBurst &burst : findBursts(played)) {
        const int word = wordOf(played, burst);
        const double us = sampleUs(playedTimes, burst.start);
        size_t best = mouth.size();
        for (size_t m = 0; m < mouth.size() && mouth[m].us <= us; ++m)
            if (mouth[m].word == word && us - mouth[m].us <= kLatestMatchUs)
                best = m;
        if (best < mouth.size())
            heardOf[best].push_back(burst);
    }
    if (heardOf.empty())
        return figures;
    const double from = mouth[heardOf.begin()->first].us + double(std::chrono::microseconds(kLearning).count());
    const double to = from + double(std::chrono::microseconds(kMeasured).count());
    std::vector<double> delaysMs;
    size_t unheard = 0; // words never heard
    size_t gaps = 0;
    size_t cut = 0;
    size_t spoken = 0;
    for (size_t m = 0; m < mouth.size(); ++m) {
        if (mouth[m].us < from || mouth[m].us >= to)
            continue;
        ++figures.wordsFed;
        spoken += mouth[m].samples;
        const auto found = heardOf.find(m);
        if (found == heardOf.end()) {
            unheard += mouth[m].samples;
            continue;
        }
        ++figures.wordsHeard;
        const std::vector<SoundBurst> &bursts = found->second;
        delaysMs.push_back((sampleUs(playedTimes, bursts.front().start) - mouth[m].us) / 1000);
        // A listener misses a word's sound where it breaks (gaps inside it or
        // between its pieces) and where it came shorter than it was said (a
        // lost start or end, sound squeezed out); sound lost in a gap counts
        // as both.
        size_t heard = 0;
        for (size_t b = 0; b < bursts.size(); ++b) {
            heard += bursts[b].end - bursts[b].start - bursts[b].gapSamples;
            gaps += bursts[b].gapSamples + (b > 0 ? bursts[b].start - bursts[b - 1].end : 0);
        }
        cut += mouth[m].samples - std::min(heard, mouth[m].samples);
    }
    figures.mouthOffPercent = offRealTimePercent(fed, from, to);
    if (delaysMs.empty())
        return figures;
    std::sort(delaysMs.begin(), delaysMs.end());
    figures.medianMs = delaysMs[delaysMs.size() / 2];
    figures.p5Ms = delaysMs[delaysMs.size() * 5 / 100];
    figures.p95Ms = delaysMs[delaysMs.size() * 95 / 100];
    figures.spreadMs = delaysMs.back() - delaysMs.front();
    const auto percentOfSpoken = [spoken](size_t samples) {
        return 100.0 * double(samples) / double(spoken);
    };
    figures.gapPercent = percentOfSpoken(gaps);
    figures.cutPercent = percentOfSpoken(cut);
    figures.lostPercent = percentOfSpoken(unheard + gaps + cut);
    return figures;
}

// sdk-server and two demo hosts in a room, the one feeding the file to the
// other, for the learning time and the measured minute.
bool runHosts(const std::string &transport, const std::string &folder, std::string &error)
{
    ChildProcess server;
    std::string ready;
    if (!server.start(SDK_SERVER_PATH, {"--seed", "1"})
        || !server.waitForLine(R"(ready http=\d+ tcp=\d+ udp=\d+ media=\d+)", kStepMs, &ready)) {
        error = "sdk-server did not start";
        return false;
    }
    const std::string address
        = "http://127.0.0.1:" + std::regex_replace(ready, std::regex(R"(ready http=(\d+) .*)"), "$1");
    const std::vector<std::string> room {"--server", address, "--room", "bench-sound", "--transport", transport};
    std::vector<std::string> mouthArguments = room;
    mouthArguments.insert(mouthArguments.end(),
                          {"--user", "mouth", "--publish", "--video", "90p", "--audio", folder + "/marked.wav",
                           "--sound-times", folder + "/mouth.times"});
    std::vector<std::string> earArguments = room;
    earArguments.insert(
        earArguments.end(),
        {"--user", "ear", "--play", "--save-sound", folder + "/ear.wav", "--sound-times", folder + "/ear.times"});
    ChildProcess mouth;
    ChildProcess ear;
    if (!mouth.start(VQMEDIADEMO_PATH, mouthArguments) || !mouth.waitForLine("published .*", kStepMs)
        || !ear.start(VQMEDIADEMO_PATH, earArguments) || !ear.waitForLine("sound-in .*", kStepMs)) {
        error = "the hosts did not meet";
        return false;
    }
    std::this_thread::sleep_for(kLearning + kMeasured + std::chrono::seconds(2));
    ear.closeInput();
    mouth.closeInput();
    if (ear.waitForExit(kStepMs) != 0 || mouth.waitForExit(kStepMs) != 0 || server.terminate(kStepMs) != 0) {
        error = "a host or the server did not end cleanly";
        return false;
    }
    return true;
}

void mouthToEar(benchmark::State &state, const std::string &transport)
{
    std::string folder = (std::filesystem::temp_directory_path() / "bench-sdksound-XXXXXX").string();
    if (!mkdtemp(folder.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::vector<int16_t> file = markedSound();
    std::string error;
    Figures figures;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<int16_t> played;
        if (!capture::writeWavFile(folder + "/marked.wav", file, error) || !runHosts(transport, folder, error)
            || !capture::readWavFile(folder + "/ear.wav", played, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        figures = measure(file, readTimes(folder + "/mouth.times", "fed"), played,
                          readTimes(folder + "/ear.times", "played"));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::filesystem::remove_all(folder);
    if (std::isnan(figures.medianMs)) {
        if (error.empty())
            state.SkipWithError("no word was heard");
        return;
    }
    state.counters["median_ms"] = figures.medianMs;
    state.counters["spread_ms"] = figures.spreadMs;
    state.counters["lost_percent"] = figures.lostPercent;
    state.counters["mouth_off_percent"] = figures.mouthOffPercent;
    state.counters["words_fed"] = double(figures.wordsFed);
    state.counters["words_heard"] = double(figures.wordsHeard);
    char line[300];
    std::snprintf(line, sizeof line,
                  "sound over %s: %zu of %zu words heard, delay from %.1f (5th percentile) to %.1f ms (95th), "
                  "%.2f %% of the sound lost in gaps and %.2f %% cut off or squeezed out",
                  transport.c_str(), figures.wordsHeard, figures.wordsFed, figures.p5Ms, figures.p95Ms,
                  figures.gapPercent, figures.cutPercent);
    RatioReporter::note(transport, line);
    const std::string about = "sound from mouth to ear over " + transport + ": ";
    RatioReporter::goal(about + "median delay (ms)", figures.medianMs, {RatioReporter::Goal::AtMost, 80});
    RatioReporter::goal(about + "spread of the delay over 60 s (ms)", figures.spreadMs,
                        {RatioReporter::Goal::AtMost, 40});
    RatioReporter::goal(about + "sound a listener missed (%)", figures.lostPercent, {RatioReporter::Goal::AtMost, 0.5});
    RatioReporter::goal(about + "mouth's pace off the wall clock (%)", figures.mouthOffPercent,
                        {RatioReporter::Goal::AtMost, 0.5});
}

} // namespace

int main(int argc, char **argv)
{
    for (const char *transport : {"tcp", "udp"})
        benchmark::RegisterBenchmark((std::string("mouthToEar/") + transport).c_str(),
                                     [transport](benchmark::State &state) { mouthToEar(state, transport); })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
