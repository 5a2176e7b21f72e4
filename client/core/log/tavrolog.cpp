#include "log/tavrolog.h"

#include "http/serviceconfig.h"
#include "http/tavrohttp.h"
#include "session/apppaths.h"
#include "session/sessioninfo.h"
#include "util/commonutils.h"
#include "util/fileutils.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace {

// Joins two path texts with exactly one "/" at the seam.
QString joinPath(const QString &left, const QString &right)
{
    const bool leftSlash = left.endsWith(QLatin1Char('/'));
    const bool rightSlash = right.startsWith(QLatin1Char('/'));
    if (leftSlash && rightSlash)
        return left + right.mid(1);
    if (!leftSlash && !rightSlash)
        return left + QLatin1Char('/') + right;
    return left + right;
}

// Appends "[yyyy-MM-dd hh:mm:ss.zzz]" for now. Formatting a QDateTime costs
// far more than a log call may, so each thread keeps the text of the current
// second. The cache is plain bytes: objects destroyed at exit still log after
// the thread's own destructors have run, and a cache with a destructor would
// by then be freed memory.
void appendTimeStamp(std::string &line)
{
    constexpr int kPrefixCapacity = 32;
    thread_local qint64 cachedSecond = -1;
    thread_local char cachedPrefix[kPrefixCapacity];
    thread_local int cachedPrefixSize = 0;
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    const qint64 second = nowMs / 1000;
    if (second != cachedSecond) {
        const QByteArray text = "["
            + QDateTime::fromMSecsSinceEpoch(second * 1000).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.")).toLatin1();
        cachedPrefixSize = qMin(text.size(), kPrefixCapacity);
        std::memcpy(cachedPrefix, text.constData(), size_t(cachedPrefixSize));
        cachedSecond = second;
    }
    const int ms = int(nowMs % 1000);
    line.append(cachedPrefix, size_t(cachedPrefixSize));
    line += char('0' + ms / 100);
    line += char('0' + ms / 10 % 10);
    line += char('0' + ms % 10);
    line += ']';
}

// Each thread builds its lines in a buffer of its own, so a log call
// allocates nothing once the buffer has grown. Once the thread's destructors
// have run the buffer is gone, and later lines (from objects destroyed at
// exit) are built in a buffer of their own; so are lines longer than this,
// whose buffer would otherwise stay with the thread for good.
thread_local bool t_lineBufferGone = false;
constexpr int kLongestReusedLineChars = 4096;

struct LineBuffer
{
    std::string text;
    ~LineBuffer() { t_lineBufferGone = true; }
};

std::string &threadLineBuffer()
{
    thread_local LineBuffer buffer;
    return buffer.text;
}

// UTF-16 to UTF-8 straight into line, with no buffer of its own; a lone
// surrogate becomes U+FFFD.
void appendUtf8(std::string &line, const QString &text)
{
    const ushort *units = text.utf16();
    const int size = text.size();
    const size_t start = line.size();
    line.resize(start + size_t(size) * 3); // the most a UTF-16 unit can take
    char *out = &line[start];
    for (int i = 0; i < size; ++i) {
        uint c = units[i];
        if (c < 0x80) {
            *out++ = char(c);
        } else if (c < 0x800) {
            *out++ = char(0xC0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(units[i + 1])) {
            c = QChar::surrogateToUcs4(ushort(c), units[++i]);
            *out++ = char(0xF0 | (c >> 18));
            *out++ = char(0x80 | ((c >> 12) & 0x3F));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        } else {
            if (QChar::isSurrogate(c))
                c = QChar::ReplacementCharacter;
            *out++ = char(0xE0 | (c >> 12));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        }
    }
    line.resize(size_t(out - line.data()));
}

void formatLine(std::string &line, LogLevel level, const QString &content)
{
    line.clear();
    appendTimeStamp(line);
    appendUtf8(line, TavroLog::levelTag(level));
    appendUtf8(line, content);
    line += '\n';
}

// Writes as much of bytes as the file takes and gives the count that reached
// it. The file is unbuffered, so that count is what the system accepted: a
// full disk shows as a short count, never as a buffer that fails to flush.
qint64 writeSome(QFile &file, const char *bytes, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const qint64 written = file.write(bytes + done, size - done);
        if (written <= 0)
            break;
        done += written;
    }
    return done;
}

} // namespace

QString tavroLogPrefix(const char *prettyFunction, int line)
{
    // "virtual bool Foo::bar(int) const" -> "Foo::bar": the text before the
    // argument list, after the last blank outside template brackets.
    const QString signature = QString::fromLatin1(prettyFunction);
    int end = signature.indexOf(QLatin1Char('('));
    if (end < 0)
        end = signature.size();
    int depth = 0;
    int start = 0;
    for (int i = end - 1; i >= 0; --i) {
        const QChar c = signature.at(i);
        if (c == QLatin1Char('>'))
            ++depth;
        else if (c == QLatin1Char('<'))
            --depth;
        else if (c == QLatin1Char(' ') && depth == 0) {
            start = i + 1;
            break;
        }
    }
    while (start < end && (signature.at(start) == QLatin1Char('*') || signature.at(start) == QLatin1Char('&')))
        ++start;
    return QStringLiteral("<%1 (%2)> #").arg(signature.mid(start, end - start)).arg(line);
}

TavroLog *TavroLog::instance()
{
    static TavroLog writer(appDataDir());
    return &writer;
}

TavroLog::TavroLog(const QString &dataDir, QObject *parent)
    : QThread(parent)
    , m_dataDir(dataDir)
    , m_globalKey(createUuidString().remove(QLatin1Char('{')).remove(QLatin1Char('}')))
{
    qRegisterMetaType<LogLevel>("LogLevel");
    writeLog(QStringLiteral("create act golbal key: %1").arg(m_globalKey), LogInfo);
    // The user's data and logs are the user's alone, also where an earlier
    // version left them open to others.
    ensurePrivateDir(m_dataDir);
    ensurePrivateDir(m_dataDir + QStringLiteral("/logs"));
    ensureDir(m_dataDir + QStringLiteral("/logs/") + m_globalKey, true);
}

TavroLog::~TavroLog()
{
    {
        std::lock_guard<std::mutex> lock(m_dataMutex);
        m_stop = true;
    }
    m_wake.notify_all();
    wait();
    writePass();
}

QString TavroLog::levelTag(int level)
{
    switch (level) {
    case LogInfo:
        return QStringLiteral("[info]");
    case LogWarning:
        return QStringLiteral("[warning]");
    case LogError:
        return QStringLiteral("[error]");
    case LogDebug:
        return QStringLiteral("[debug]");
    case LogAction:
        return QStringLiteral("[action]");
    case LogKey:
        return QStringLiteral("[key]");
    case LogOther:
        return QStringLiteral("[other]");
    default:
        return QString();
    }
}

void TavroLog::writeLog(const QString &content, LogLevel level)
{
    // The lock is held for one copy.
    std::string ownLine;
    const bool reuse = !t_lineBufferGone && content.size() <= kLongestReusedLineChars;
    std::string &line = reuse ? threadLineBuffer() : ownLine;
    formatLine(line, level, content);
    std::lock_guard<std::mutex> lock(m_dataMutex);
    const bool wasIdle = m_backlog.empty();
    const bool wasHalfFull = m_backlog.isHalfFull();
    m_backlog.append(line);
    if (wasIdle || (!wasHalfFull && m_backlog.isHalfFull()))
        m_wake.notify_one();
}

void TavroLog::writeLog(const QString &content)
{
    writeLog(content, LogInfo);
}

void TavroLog::doUpload(const QString &log)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, log] { doUpload(log); }, Qt::QueuedConnection);
        return;
    }
    nyHttpParams params;
    if (const SessionData *session = SessionInfo::instance()->data())
        params.addText(QStringLiteral("roomId"),
                       session->roomId.isEmpty() ? QStringLiteral("OutsideRoom") : session->roomId);
    {
        std::lock_guard<std::mutex> lock(m_dataMutex);
        params.addText(QStringLiteral("userId"), m_userId);
    }
    params.addText(QStringLiteral("logData"), log);
    if (!m_apiClient)
        m_apiClient = new TavroHttp(this);
    const QString url
        = ServiceConfig::serviceUrl(ServiceConfig::ServicePath::AdminPlatform, QStringLiteral("collectLog"));
    nyReply *reply = m_apiClient->postMultipart(url, params);
    connect(reply, &nyReply::finished, this, [reply](bool isSuccess, int errCode, const QString &errString) {
        reply->deleteLater();
        // Not into the log: a failing collection must not feed itself.
        if (!isSuccess)
            qDebug() << "TavroLog::doUpload:isSuccess:" << isSuccess << "errCode:" << errCode
                     << "errString:" << errString;
    });
}

size_t TavroLog::backlogBytes()
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    return m_backlog.sizeBytes();
}

void TavroLog::setBacklogBudgetBytes(size_t budgetBytes)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    m_backlog.setBudgetBytes(budgetBytes);
}

size_t TavroLog::backlogStorageBytes()
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    return m_backlog.storageBytes();
}

QString TavroLog::logDir()
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    return m_logDir;
}

QString TavroLog::currentFile()
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    return m_currentFile;
}

void TavroLog::setUserId(const QString &userId)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    m_userId = userId;
    m_newFileRequested = true;
}

void TavroLog::setMacAddress(const QString &macAddress)
{
    std::lock_guard<std::mutex> lock(m_dataMutex);
    m_macAddress = macAddress;
}

void TavroLog::clearUserId()
{
    setUserId(QStringLiteral("NoRegister"));
}

void TavroLog::run()
{
    std::unique_lock<std::mutex> lock(m_dataMutex);
    std::chrono::milliseconds pause(kPassIntervalMs);
    while (!m_stop) {
        m_wake.wait(lock, [this] { return m_stop || !m_backlog.empty(); });
        lock.unlock();
        const PassResult result = writePass();
        lock.lock();
        // Lines of the next few milliseconds go out as one batch, unless they
        // pile up towards the budget while the disk takes them. A file that
        // takes nothing (a full disk, a folder that cannot be made) is tried
        // again less and less often, so that a disk full for hours costs
        // next to nothing.
        pause = result == PassResult::TookNothing ? std::min(pause * 2, std::chrono::milliseconds(kLongestRetryMs))
                                                  : std::chrono::milliseconds(kPassIntervalMs);
        m_wake.wait_for(lock, pause,
                        [&] { return m_stop || (result == PassResult::TookAll && m_backlog.isHalfFull()); });
    }
}

QString TavroLog::beginNewFileLocked()
{
    m_logDir = joinPath(m_dataDir, QStringLiteral("./logs/") + m_globalKey + QLatin1Char('/'));
    ensureDir(m_logDir, true);
    const QString name
        = QStringLiteral("%1-%2-%3.log")
              .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss")), m_macAddress, m_userId);
    return joinPath(m_logDir, name);
}

TavroLog::PassResult TavroLog::writePass()
{
    QString path;
    const LogBatch *batch = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_dataMutex);
        if (m_backlog.empty())
            return PassResult::TookAll;
        if (m_currentFile.isEmpty() || m_newFileRequested) {
            m_newFileRequested = false;
            m_currentFile = beginNewFileLocked();
        }
        path = m_currentFile;
        std::string note;
        if (m_backlog.droppedLines() > 0)
            formatLine(note, LogWarning,
                       QStringLiteral("%1 log lines dropped while the log file could not take them")
                           .arg(m_backlog.droppedLines()));
        batch = &m_backlog.takeAll(note);
    }

    // The batch is written outside the lock so callers never wait on the disk.
    // A file that does not exist yet gets its header first, also when that
    // had to wait for a folder that could not be made at first; a header cut
    // short by a full disk is finished before any line follows it.
    if (path != m_headerFile) {
        m_headerFile = path;
        m_pendingHeader.clear();
    }
    const bool isNew = !QFileInfo::exists(path);
    if (isNew) {
        ensureDir(QFileInfo(path).absolutePath(), true);
        if (m_pendingHeader.empty())
            m_pendingHeader = QStringLiteral("LogFile: %1\nGlobelKey: %2\n").arg(path, m_globalKey).toStdString();
    }

    qint64 headerDone = 0;
    size_t linesDone = 0;
    QFile file(path);
    if (file.open(QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered)) {
        if (isNew)
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        headerDone = writeSome(file, m_pendingHeader.data(), qint64(m_pendingHeader.size()));
        m_pendingHeader.erase(0, size_t(headerDone));
        if (m_pendingHeader.empty())
            linesDone = batch->writeWith(
                [&file](const char *bytes, size_t size) { return size_t(writeSome(file, bytes, qint64(size))); });
    }

    // Nothing is written twice when the file cannot take it all (a full disk,
    // say): what did not reach it goes back in front of whatever was queued
    // meanwhile, and the next pass tries again.
    const size_t batchBytes = batch->sizeBytes();
    std::lock_guard<std::mutex> lock(m_dataMutex);
    m_backlog.putBack(linesDone);
    if (linesDone == batchBytes)
        return PassResult::TookAll;
    return headerDone > 0 || linesDone > 0 ? PassResult::TookSome : PassResult::TookNothing;
}
