// One 100 MiB file fetched over loopback into a file by the client's
// single-file downloader ("ours") and by libcurl ("curl"), from the same
// server on a thread of its own, in one run. Goal: at least 0.5x libcurl.
#include "curldownload.h"
#include "httpdownloader.h"
#include "session/apppaths.h"
#include "session/settings.h"
#include "testhttpserver.h"

#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

namespace {

constexpr qint64 kFileBytes = 100ll << 20;

struct Fixture
{
    // The data home is redirected before userSettingsFile() is asked for, and the plain HTTP
    // setting is written before the first download.
    Fixture()
    {
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        writeSetting(userSettingsFile(), QStringLiteral("Service"), QStringLiteral("allowPlainHttp"), 1);
        QByteArray body(int(kFileBytes), Qt::Uninitialized);
        for (int i = 0; i < body.size(); ++i)
            body[i] = char(i * 131 + (i >> 9));
        // An invoked functor runs on its context object's thread, so the move has to come before
        // the call that makes the server.
        context.moveToThread(&thread);
        thread.start();
        // Blocks until the functor has run, so url is set when the constructor returns. The
        // functor's copy of body shares its bytes.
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
        // The server ends while its thread's event loop still runs; after quit() this blocking
        // call would wait for ever.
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

// Built on first use, ahead of the caller's timed loop, and shared by both benchmarks, so they
// fetch the same bytes from one server.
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
        // Connected before the download starts. ok stays false unless the signal reports success.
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
    // Five iterations of 104857600 bytes count as 524288000.
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}

void curl(benchmark::State &state)
{
    Fixture &f = fixture();
    curldownload::benchmarkFetch(state, f.url, f.home.filePath(QStringLiteral("curl.bin")), kFileBytes);
}

// Wall time is what counts: the serving runs on another thread, and waiting for the socket costs
// this one no CPU time.
BENCHMARK(ours)->Name("download/ours/100MiB")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(curl)->Name("download/curl/100MiB")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return curldownload::runBenchmarks(argc, argv, 0.5);
}
