// A 200 MB package fetched over loopback by the updater's package downloader
// ("ours") and by libcurl ("curl") into a file, from the same server running
// on a thread of its own, in one run. Goal: at least 0.7x libcurl's throughput.
#include "curldownload.h"
#include "downloader/packagedownloader.h"

#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <memory>

namespace {

// 200 MiB, 209715200 bytes, is a whole number of chunks, so one response is exactly 200 writes of
// the same 1 MiB chunk.
constexpr qint64 kPackageBytes = 200ll << 20;
constexpr qint64 kChunk = 1 << 20;

// Serves one body to every GET, streaming it in chunks as the socket drains.
class PackageServer : public QObject
{
public:
    explicit PackageServer(const QByteArray &chunk)
        : m_chunk(chunk)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }
    // A child of this object, so moving the PackageServer to another thread takes the listening
    // socket along with it.
    QTcpServer m_server {this};

private:
    void serve(QTcpSocket *socket)
    {
        // Body bytes queued so far: -1 until the request head has come, then 0 up to
        // kPackageBytes. Both handlers below share it, and it is freed with the socket's
        // connections.
        auto sent = std::make_shared<qint64>(-1);
        auto pump = [this, socket, sent] {
            // Tops the queue up only while under 4 MiB wait in the socket, so less than 5 MiB is
            // ever buffered rather than the whole body. Each bytesWritten calls this again.
            while (*sent >= 0 && *sent < kPackageBytes && socket->bytesToWrite() < 4 * kChunk) {
                const qint64 size = qMin(kChunk, kPackageBytes - *sent);
                socket->write(m_chunk.constData(), size);
                *sent += size;
            }
            // Closes only once the last byte has left the socket's buffer; the response announces
            // Connection: close.
            if (*sent == kPackageBytes && socket->bytesToWrite() == 0)
                socket->disconnectFromHost();
        };
        connect(socket, &QTcpSocket::readyRead, socket, [socket, sent, pump] {
            const QByteArray head = socket->readAll();
            // Once the body has begun, further input is ignored, so the response can't start
            // twice.
            if (*sent >= 0 || !head.contains("\r\n\r\n"))
                return;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                          + QByteArray::number(kPackageBytes) + "\r\nConnection: close\r\n\r\n");
            *sent = 0;
            pump();
        });
        connect(socket, &QTcpSocket::bytesWritten, socket, pump);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QByteArray m_chunk;
};

struct Fixture
{
    Fixture()
    {
        QByteArray chunk(int(kChunk), 0);
        // 131 is odd, so the first term alone would repeat every 256 bytes; the shift adds one
        // every 512 bytes. Byte 0 is 0, while byte 512 is 67072 + 1, which is 1 modulo 256.
        for (int i = 0; i < chunk.size(); ++i)
            chunk[i] = char(i * 131 + (i >> 9));
        server = std::make_unique<PackageServer>(chunk);
        server->moveToThread(&thread);
        thread.start();
        // The socket must start listening on the thread it lives on. The blocking call also
        // ensures that the port is known when the URL is built below.
        QMetaObject::invokeMethod(
            server.get(), [this] { server->m_server.listen(QHostAddress::LocalHost); }, Qt::BlockingQueuedConnection);
        url = QStringLiteral("http://127.0.0.1:%1/package.zip").arg(server->m_server.serverPort());
        pool.setMaxThreadCount(1);
    }
    ~Fixture()
    {
        // The server is destroyed on its own thread, while that thread's event loop still runs;
        // quitting first would leave this call waiting forever.
        QMetaObject::invokeMethod(
            server.get(), [this] { server.reset(); }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }

    QThread thread;
    std::unique_ptr<PackageServer> server;
    QString url;
    QTemporaryDir dir;
    QThreadPool pool;
};

Fixture &fixture()
{
    static Fixture instance;
    return instance;
}

class Owner : public downloader::Downloader::Delegate
{
public:
    void onDownloadComplete(bool success) override
    {
        // Set before the loop is left, since the benchmark reads it as soon as exec returns.
        ok = success;
        loop.quit();
    }
    bool ok = false;
    QEventLoop loop;
};

void ours(benchmark::State &state)
{
    Fixture &f = fixture();
    const QString path = f.dir.filePath("ours.zip");
    for (auto _ : state) {
        // A new owner for each iteration, so a success from the last one can't hide a failure.
        auto owner = std::make_shared<Owner>();
        downloader::PackageDownloader downloader;
        downloader.setThreadPool(&f.pool);
        downloader::Downloader::Options options;
        options.allowPlainHttp = true;
        downloader.setOptions(options);
        if (!downloader.initialize(owner, QUrl(f.url), path) || !downloader.run()) {
            state.SkipWithError("the download did not start");
            break;
        }
        owner->loop.exec();
        if (!owner->ok) {
            state.SkipWithError("the download failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kPackageBytes);
}

void curl(benchmark::State &state)
{
    Fixture &f = fixture();
    curldownload::benchmarkFetch(state, f.url, f.dir.filePath("curl.zip"), kPackageBytes);
}

BENCHMARK(ours)->Name("download/ours/200MB")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(curl)->Name("download/curl/200MB")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return curldownload::runBenchmarks(argc, argv, 0.7);
}
