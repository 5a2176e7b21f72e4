// One 100 MiB file fetched over loopback into a file by the client's
// single-file downloader ("ours") and by libcurl ("curl"), from the same
// server on a thread of its own, in one run. Goal: at least 0.5x libcurl.
#include "httpdownloader.h"
#include "ratioreporter.h"
#include "session/apppaths.h"
#include "session/settings.h"
#include "testhttpserver.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>

#include <curl/curl.h>

#include <cstdio>
#include <memory>

namespace {

constexpr qint64 kFileBytes = 100ll << 20;

struct Fixture
{
    Fixture()
    {
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        writeSetting(userSettingsFile(), QStringLiteral("Service"), QStringLiteral("allowPlainHttp"), 1);
        QByteArray body(int(kFileBytes), Qt::Uninitialized);
        for (int i = 0; i < body.size(); ++i)
            body[i] = char(i * 131 + (i >> 9));
        context.moveToThread(&thread);
        thread.start();
        QMetaObject::invokeMethod(
            &context,
            [this, body] {
                server = std::make_unique<TestHttpServer>();
                server->setReply(QStringLiteral("/file.bin"),
                                 TestHttpServer::Reply::withBody("application/octet-stream", body));
                url = server->url(QStringLiteral("/file.bin")).toString();
            },
            Qt::BlockingQueuedConnection);
    }
    ~Fixture()
    {
        QMetaObject::invokeMethod(
            &context, [this] { server.reset(); }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }

    QTemporaryDir home;
    QThread thread;
    QObject context; // lives on thread: the server is made and ended there
    std::unique_ptr<TestHttpServer> server;
    QString url;
};

Fixture &fixture()
{
    static Fixture instance;
    return instance;
}

void ours(benchmark::State &state)
{
    Fixture &f = fixture();
    const QString path = f.home.filePath(QStringLiteral("ours.bin"));
    for (auto _ : state) {
        HttpDownloader downloader;
        QEventLoop loop;
        bool ok = false;
        QObject::connect(&downloader, &HttpDownloader::onFinished, &loop, [&](bool isSuccess) {
            ok = isSuccess;
            loop.quit();
        });
        downloader.download(f.url, path);
        loop.exec();
        if (!ok) {
            state.SkipWithError("the download failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}

size_t writeToFile(char *data, size_t size, size_t count, void *file)
{
    return std::fwrite(data, size, count, static_cast<FILE *>(file)) * size;
}

void curl(benchmark::State &state)
{
    Fixture &f = fixture();
    const QByteArray path = QFile::encodeName(f.home.filePath(QStringLiteral("curl.bin")));
    const QByteArray url = f.url.toUtf8();
    for (auto _ : state) {
        FILE *file = std::fopen(path.constData(), "wb");
        CURL *handle = curl_easy_init();
        curl_easy_setopt(handle, CURLOPT_URL, url.constData());
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeToFile);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, file);
        const CURLcode result = curl_easy_perform(handle);
        curl_easy_cleanup(handle);
        const bool closed = file && std::fclose(file) == 0;
        if (result != CURLE_OK || !closed) {
            state.SkipWithError("curl failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}

BENCHMARK(ours)->Name("download/ours/100MiB")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(curl)->Name("download/curl/100MiB")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter(std::vector<std::pair<std::string, std::string>> {{"ours", "curl"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    curl_global_cleanup();
    return 0;
}
