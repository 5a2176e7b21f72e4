#pragma once

// The reference side of the download benchmarks: libcurl's easy interface
// fetching a URL into a file, and the main that runs our download ("ours")
// against it ("curl") in one process and prints the ratio.

#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <curl/curl.h>

#include <cstdio>

namespace curldownload {

inline size_t writeToFile(char *data, size_t size, size_t count, void *file)
{
    return std::fwrite(data, size, count, static_cast<FILE *>(file)) * size;
}

// Fetches url into the file at path; false when the transfer or the file failed.
inline bool fetch(const QByteArray &url, const QByteArray &path)
{
    FILE *file = std::fopen(path.constData(), "wb");
    if (!file)
        return false;
    CURL *handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_URL, url.constData());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeToFile);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, file);
    const CURLcode result = curl_easy_perform(handle);
    curl_easy_cleanup(handle);
    return std::fclose(file) == 0 && result == CURLE_OK;
}

// The body of a "curl" benchmark: every iteration fetches url into path.
inline void benchmarkFetch(benchmark::State &state, const QString &url, const QString &path, qint64 bytes)
{
    const QByteArray urlText = url.toUtf8();
    const QByteArray pathText = QFile::encodeName(path);
    for (auto _ : state) {
        if (!fetch(urlText, pathText)) {
            state.SkipWithError("curl failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

// minimumRatio: the goal, our throughput over libcurl's.
inline int runBenchmarks(int argc, char **argv, double minimumRatio)
{
    QCoreApplication app(argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter(
        {{"ours", "curl", "", 1.0, RatioReporter::Clock::Real, {RatioReporter::Goal::AtLeast, minimumRatio}}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    curl_global_cleanup();
    return 0;
}

} // namespace curldownload
