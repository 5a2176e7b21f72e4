// A 100 MiB course video uploaded over loopback to the lesson services, run as
// a process of their own, by the upload queue ("ours": an offset query, then a
// 10 MiB multipart piece read into memory, per piece) and by libcurl posting
// the same 10 MiB ranges as multipart forms that it streams from the file
// ("curl"), in one run. Goal: at least 0.5x libcurl's throughput, and a peak
// memory of at most 3x a piece over what the process held before the upload.
//
// The queue's pause between two pieces is a tick of 1 s by default; here it
// is 1 ms, so that the data path is what is measured, not the pacing.
#include "filecommittask.h"
#include "http/serviceconfig.h"
#include "http/tavrohttp.h"
#include "log/tavrolog.h"
#include "procstatus.h"
#include "qtbenchmain.h"
#include "ratioreporter.h"
#include "session/apppaths.h"

#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <curl/curl.h>

#include <cstdio>
#include <memory>

namespace {

constexpr qint64 kVideoBytes = 100ll << 20;
constexpr qint64 kPieceBytes = FileCommitTask::kPieceBytes;
const QString kRoom = QStringLiteral("R1001");

// The process's resident set now and at its peak since the last reset, in bytes.
qint64 statusBytes(const char *field)
{
    return qMax<qint64>(0, procStatusBytes(QStringLiteral("self"), field));
}

// Starts a new peak-memory count from what the process holds now.
qint64 resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    return statusBytes("VmRSS:");
}

struct Fixture
{
    Fixture()
    {
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        setAppDirOverride(home.path());
        TavroLog::instance()->start();
        services.start(
            QStringLiteral(LESSON_SERVICES),
            {QStringLiteral("--data"), data.path(), QStringLiteral("--client-settings"), userSettingsFile()});
        if (services.waitForReadyRead(30000))
            ready = QString::fromUtf8(services.readLine()).startsWith(QLatin1String("lesson-services ready"));
        QFile file(videoPath(QStringLiteral("source")));
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < block.size(); ++i)
            block[i] = char(i * 131 + (i >> 9));
        if (file.open(QIODevice::WriteOnly)) {
            for (qint64 written = 0; written < kVideoBytes; written += block.size())
                file.write(block);
        }
        curl_global_init(CURL_GLOBAL_DEFAULT);
    }
    ~Fixture()
    {
        services.terminate();
        services.waitForFinished(10000);
        curl_global_cleanup();
    }

    QString videoPath(const QString &name) const { return videos.path() + QLatin1Char('/') + name; }
    QString newName(const char *side) { return QStringLiteral("R1001@%1_%2.flv").arg(side).arg(++uploads); }
    // The service's copy of an upload is of no further use.
    void forget(const QString &name) const
    {
        QFile::remove(data.filePath(QStringLiteral("videos/%1/%2").arg(kRoom, name)));
    }

    QTemporaryDir home;
    QTemporaryDir data;
    QTemporaryDir videos;
    QProcess services;
    bool ready = false;
    int uploads = 0;
    qint64 peakOurs = 0;
    qint64 peakCurl = 0;
};

Fixture &fixture()
{
    static Fixture instance;
    return instance;
}

void notePeaks()
{
    const Fixture &f = fixture();
    char line[200];
    std::snprintf(line, sizeof line,
                  "peak memory over the start of an upload: ours %.1f MiB (%.2fx a piece), curl %.1f MiB",
                  f.peakOurs / 1048576.0, double(f.peakOurs) / kPieceBytes, f.peakCurl / 1048576.0);
    RatioReporter::note("memory", line);
    RatioReporter::goal("peak memory of ours over the start of an upload, in pieces", double(f.peakOurs) / kPieceBytes,
                        {RatioReporter::Goal::AtMost, 3});
}

void ours(benchmark::State &state)
{
    Fixture &f = fixture();
    if (!f.ready) {
        state.SkipWithError("the lesson services did not start");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        const QString name = f.newName("ours");
        QFile::copy(f.videoPath(QStringLiteral("source")), f.videoPath(name));
        FileCommitTask queue(nullptr, 1);
        queue.addTask(kRoom, name, f.videos.path() + QLatin1Char('/'));
        QEventLoop loop;
        bool failed = false;
        QObject::connect(&queue, &FileCommitTask::sigShowSpeed, &loop, [&](const QString &, qint64 offset) {
            if (offset >= kVideoBytes)
                loop.quit();
        });
        QObject::connect(&queue, &FileCommitTask::sigTaskState, &loop, [&] {
            failed = true;
            loop.quit();
        });
        const qint64 before = resetPeak();
        state.ResumeTiming();
        queue.startTask(0);
        loop.exec();
        state.PauseTiming();
        f.peakOurs = qMax(f.peakOurs, statusBytes("VmHWM:") - before);
        f.forget(name);
        state.ResumeTiming();
        if (failed) {
            state.SkipWithError("the upload failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kVideoBytes);
    notePeaks();
}

struct Range
{
    FILE *file = nullptr;
    qint64 left = 0;
};

size_t readRange(char *buffer, size_t size, size_t count, void *argument)
{
    auto *range = static_cast<Range *>(argument);
    const size_t wanted = size_t(qMin<qint64>(qint64(size * count), range->left));
    const size_t got = std::fread(buffer, 1, wanted, range->file);
    range->left -= qint64(got);
    return got;
}

size_t keepAnswer(char *data, size_t size, size_t count, void *answer)
{
    static_cast<QByteArray *>(answer)->append(data, int(size * count));
    return size * count;
}

// One signed piece, as the service checks it: the sign covers the text parts
// and the file part's name.
bool postPiece(CURL *curl, FILE *file, const QString &name, qint64 offset, qint64 length)
{
    const QJsonObject signedParams {{QStringLiteral("roomId"), kRoom},
                                    {QStringLiteral("offset"), QString::number(offset)},
                                    {QStringLiteral("file"), name}};
    const QString code = requestSignCode(QDateTime::currentDateTime());
    const QByteArray sign = requestSign(signedParams, ServiceConfig::appId(), code, ServiceConfig::appKey()).toUtf8();
    curl_slist *headers = nullptr;
    headers = curl_slist_append(headers, ("appId: " + ServiceConfig::appId().toUtf8()).constData());
    headers = curl_slist_append(headers, ("code: " + code.toUtf8()).constData());
    headers = curl_slist_append(headers, ("sign: " + sign).constData());
    headers = curl_slist_append(headers, "Expect:"); // the service sends no interim answer

    curl_mime *form = curl_mime_init(curl);
    curl_mimepart *part = curl_mime_addpart(form);
    curl_mime_name(part, "roomId");
    curl_mime_data(part, kRoom.toUtf8().constData(), CURL_ZERO_TERMINATED);
    part = curl_mime_addpart(form);
    curl_mime_name(part, "offset");
    curl_mime_data(part, QByteArray::number(offset).constData(), CURL_ZERO_TERMINATED);
    Range range {file, length};
    fseeko(file, off_t(offset), SEEK_SET);
    part = curl_mime_addpart(form);
    curl_mime_name(part, "file");
    curl_mime_filename(part, name.toUtf8().constData());
    curl_mime_data_cb(part, curl_off_t(length), readRange, nullptr, nullptr, &range);

    QByteArray answer;
    const QByteArray url
        = ServiceConfig::serviceUrl(ServiceConfig::ServicePath::AdminPlatform, QStringLiteral("uploadCourseVideo"))
              .toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keepAnswer);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    const bool sent = curl_easy_perform(curl) == CURLE_OK;
    curl_mime_free(form);
    curl_slist_free_all(headers);
    return sent && answer.contains("\"code\":100");
}

void curl(benchmark::State &state)
{
    Fixture &f = fixture();
    if (!f.ready) {
        state.SkipWithError("the lesson services did not start");
        return;
    }
    FILE *file = std::fopen(QFile::encodeName(f.videoPath(QStringLiteral("source"))).constData(), "rb");
    CURL *handle = curl_easy_init();
    for (auto _ : state) {
        state.PauseTiming();
        const QString name = f.newName("curl");
        const qint64 before = resetPeak();
        state.ResumeTiming();
        bool sent = true;
        for (qint64 offset = 0; sent && offset < kVideoBytes; offset += kPieceBytes)
            sent = postPiece(handle, file, name, offset, qMin(kPieceBytes, kVideoBytes - offset));
        state.PauseTiming();
        f.peakCurl = qMax(f.peakCurl, statusBytes("VmHWM:") - before);
        f.forget(name);
        state.ResumeTiming();
        if (!sent) {
            state.SkipWithError("a piece was refused");
            break;
        }
    }
    curl_easy_cleanup(handle);
    std::fclose(file);
    state.SetBytesProcessed(state.iterations() * kVideoBytes);
    notePeaks();
}

} // namespace

BENCHMARK(ours)->Name("upload/ours")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(curl)->Name("upload/curl")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char **argv)
{
    RatioReporter reporter(
        {{"ours", "curl", "", 1.0, RatioReporter::Clock::Real, {RatioReporter::Goal::AtLeast, 0.5}}});
    return runQtBenchmarks(argc, argv, reporter);
}
