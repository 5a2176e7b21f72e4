/*
 * Runs a pass in two halves. The first runs straight through: the log root is cleaned, earlier
 * launch folders are claimed and handed to the zipper, and leftover zips are deleted. The second
 * is driven by signals: a finished archive is checked and passed to the proxy, and the proxy's
 * answer decides whether archive and folder are deleted. A claim on the archive path joins the
 * halves; it is taken before zipping starts and given back on whichever branch ends the job.
 */
#include "log/tavrouploadlog.h"

#include "http/tavrohttpproxy.h"
#include "log/tavrolog.h"
#include "log/ziphandler.h"
#include "session/apppaths.h"
#include "util/fileutils.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
// Logs of the media engine's own rolling files, named "..._3.log".
const QRegularExpression kRollingLog(QStringLiteral("_[0-9]\\.log"));

// Looks at the folder itself, not its sub-folders. A folder that does not exist gives an empty
// list, so callers see it as an empty one.
QFileInfoList readableFiles(const QString &folder, QDir::SortFlags sort)
{
    return QDir(folder).entryInfoList(QDir::Files | QDir::Readable, sort);
}

// The name up to its last "."; a name without one gives nothing.
QString withoutLastExtension(const QString &name)
{
    // "a.b.log" gives "a.b"; ".log" has its dot at position 0 and gives an empty text.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.left(dot);
}

// Matches anywhere in the name, case-sensitively. It serves both file names (archiveBaseName) and
// launch folder names (removeHistoryFile).
bool isOtherProgramsName(const QString &name)
{
    return name.contains(QLatin1String("vqobs")) || name.contains(QLatin1String("tcupdate"));
}

// Archives some uploader of this process is making or sending. Every handler
// runs on the main thread, so no lock is needed.
QSet<QString> &archivesInFlight()
{
    static QSet<QString> archives;
    return archives;
}
} // namespace

TavroUploadLog::TavroUploadLog(QObject *parent)
    : TavroUploadLog(TavroHttpProxy::instance(), TavroLog::instance()->globalKey(), parent)
{ }

TavroUploadLog::TavroUploadLog(TavroHttpProxy *proxy, const QString &currentKey, QObject *parent)
    : QObject(parent)
    , m_proxy(proxy)
    , m_currentKey(currentKey)
    , m_zipper(std::make_unique<ZipHandler>())
{
    connect(m_zipper.get(), &ZipHandler::compressFinished, this, &TavroUploadLog::onCompressFinished);
    connect(m_proxy, &TavroHttpProxy::uploadLogFinished, this, &TavroUploadLog::onUploadLogFinished);
}

// The zipper waits for the archives it is still making. This object's claims
// stay: an archive whose result nobody hears is left alone for the rest of the
// run, and the next launch's pass picks its folder up again.
TavroUploadLog::~TavroUploadLog() = default;

bool TavroUploadLog::claim(const QString &zipPath)
{
    // The process-wide set decides, and both sets are filled together, so m_claimed tells release
    // which of the shared entries belong to this object.
    if (archivesInFlight().contains(zipPath))
        return false;
    archivesInFlight().insert(zipPath);
    m_claimed.insert(zipPath);
    return true;
}

void TavroUploadLog::release(const QString &zipPath)
{
    // A path this object has not claimed, or has already released, is ignored, so another
    // uploader's claim cannot be dropped from here.
    if (m_claimed.remove(zipPath))
        archivesInFlight().remove(zipPath);
}

QString TavroUploadLog::logRoot() const
{
    return appDataDir() + QStringLiteral("/logs");
}

QStringList TavroUploadLog::earlierFolders() const
{
    QStringList folders;
    // QDir::Time puts the most recently modified folder first; uploadLogFiles relies on that order
    // when it cuts the list.
    const QFileInfoList entries
        = QDir(logRoot()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Readable, QDir::Time);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName() != m_currentKey)
            folders << entry.absoluteFilePath();
    }
    return folders;
}

void TavroUploadLog::uploadLogFiles()
{
    // Cleaning comes before the folders are listed, so those it removes do not use up places in
    // this pass.
    removeHistoryFile();
    QStringList folders = earlierFolders();
    TLOG_DEBUG(QStringLiteral("upload log begin, need upload file count: %1").arg(folders.size()));
    // With 60 folders, entries 0 to 49 stay and the 10 oldest wait. The cut comes before the
    // checks below, so a folder that is skipped there still uses one of the 50 places.
    if (folders.size() > kMaxFoldersPerPass) {
        folders = folders.mid(0, kMaxFoldersPerPass);
        TLOG_KEY(QStringLiteral("upload log file max count is %1, only upload recently file").arg(kMaxFoldersPerPass));
    }
    for (const QString &folder : folders) {
        const QString baseName = archiveBaseName(folder);
        if (baseName.isEmpty())
            continue;
        // The archive lies beside the launch folders, not inside the one being zipped, so it
        // cannot become part of its own contents.
        const QString zipPath = logRoot() + QLatin1Char('/') + baseName + QStringLiteral(".zip");
        // Two jobs must never write one archive: a folder whose archive is
        // being made or sent (also by an earlier pass or another uploader) waits.
        if (!claim(zipPath))
            continue;
        // Entries outlive the claim: an archive whose upload failed is still spared by this
        // object's removeOldZip.
        if (!m_zipList.contains(zipPath))
            m_zipList << zipPath;
        m_zipper->compress(folder, zipPath);
    }
    // Must follow the loop: by now the archives just requested are listed and claimed, so a zip
    // being written is not taken for an old one.
    removeOldZip();
}

// Names the archive after the first file, in name order, that is not filtered out. For example,
// "a.log" and "b.dmp" give "a_win_DMP", or "a_mac_DMP" when the working directory ends in "MacOS".
QString TavroUploadLog::archiveBaseName(const QString &folder)
{
    QStringList names;
    for (const QFileInfo &file : readableFiles(folder, QDir::Name))
        names << file.fileName();
    if (names.isEmpty())
        return QString();

    QStringList remaining;
    QString unregistered;
    bool hasDump = false;
    for (const QString &name : qAsConst(names)) {
        bool drop = false;
        if (name.contains(QLatin1String("AgoraSDK")) || isOtherProgramsName(name))
            drop = true;
        // NoRegister is the log writer's user id until one is set. Such a name is kept as a
        // fallback, and with several of them the last in name order wins.
        if (name.contains(QLatin1String("NoRegister"))) {
            unregistered = withoutLastExtension(name);
            drop = true;
        }
        if (name.contains(QLatin1String(".dmp"))) {
            hasDump = true;
            drop = true;
        }
        if (name.contains(kRollingLog))
            drop = true;
        if (!drop)
            remaining << name;
    }
    // A file with a user's name on it beats the fallback. A folder with nothing but dumps or
    // engine logs ends up with an empty text, and uploadLogFiles skips it.
    const QString text = remaining.isEmpty() ? unregistered : withoutLastExtension(remaining.first());
    if (text.isEmpty())
        return QString();
    const QString platform
        = QDir::currentPath().endsWith(QLatin1String("MacOS")) ? QStringLiteral("_mac") : QStringLiteral("_win");
    return text + platform + (hasDump ? QStringLiteral("_DMP") : QString());
}

// "12345678_a-b.zip" is cut at the first "-" and then at the first "_", giving "12345678". Without
// a "-", the first 8 characters are taken, and a name shorter than that gets today's date. The
// characters are not checked to be digits.
QString TavroUploadLog::datePart(const QString &fileName)
{
    QString date;
    if (fileName.contains(QLatin1Char('-'))) {
        date = fileName.section(QLatin1Char('-'), 0, 0);
        date = date.section(QLatin1Char('_'), 0, 0);
    } else if (fileName.size() > 7) {
        date = fileName.left(8);
    }
    return date.isEmpty() ? QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) : date;
}

void TavroUploadLog::removeHistoryFile()
{
    // The log writer puts its files in a folder per launch, so a log lying directly in the root
    // belongs to no folder that could be zipped.
    for (const QFileInfo &file :
         QDir(logRoot()).entryInfoList({QStringLiteral("*.log")}, QDir::Files | QDir::Readable, QDir::Time)) {
        TLOG_KEY(QStringLiteral("upload log remove old log in root dir, path: %1").arg(file.absoluteFilePath()));
        removeFile(file.absoluteFilePath());
    }
    for (const QString &folder : earlierFolders()) {
        const QFileInfoList files = readableFiles(folder, QDir::NoSort);
        // Stays empty unless the folder holds exactly one file, so the engine-log test below
        // cannot match a folder with several.
        const QString onlyName = files.size() == 1 ? files.first().fileName() : QString();
        // Tested first, so a folder with such a name goes whatever it contains.
        if (isOtherProgramsName(QFileInfo(folder).fileName())) {
            TLOG_KEY(QStringLiteral("upload log remove old vqobs or tcupdate dir, path: %1").arg(folder));
        } else if (files.isEmpty()) {
            TLOG_KEY(QStringLiteral("upload log remove old dir that dir have no file, path: %1").arg(folder));
        } else if (onlyName.contains(kRollingLog) || onlyName.contains(QLatin1String("AgoraSDK.log"))) {
            TLOG_KEY(QStringLiteral("upload log remove old dir that dir only have agora file, path: %1").arg(folder));
        } else {
            continue;
        }
        removeFile(folder);
    }
}

void TavroUploadLog::removeOldZip()
{
    for (const QFileInfo &file :
         QDir(logRoot()).entryInfoList({QStringLiteral("*.zip")}, QDir::Files | QDir::Readable, QDir::Time)) {
        // Built the same way as in uploadLogFiles, because the lookups below compare paths as
        // plain text.
        const QString path = logRoot() + QLatin1Char('/') + file.fileName();
        if (m_zipList.contains(path) || archivesInFlight().contains(path))
            continue;
        TLOG_KEY(QStringLiteral("upload log remove old zip, path: %1").arg(path));
        removeFile(path);
    }
}

// A failure is only logged; what could not be removed is met again by a later pass. A path that no
// longer exists takes the folder branch.
void TavroUploadLog::removeFile(const QString &path)
{
    const QFileInfo info(path);
    if (info.isFile()) {
        const bool removed = QFile::remove(path);
        TLOG_KEY(QStringLiteral("upload log remove file %1, path: %2")
                     .arg(removed ? QStringLiteral("succeed") : QStringLiteral("failed"), path));
    } else {
        const bool removed = removeDir(path);
        TLOG_KEY(QStringLiteral("upload log remove dir %1, path: %2")
                     .arg(removed ? QStringLiteral("succeed") : QStringLiteral("failed"), path));
    }
}

void TavroUploadLog::onCompressFinished(bool isSuccess, const QString &srcPath, const QString &tarPath)
{
    if (!isSuccess) {
        TLOG_ERROR(QStringLiteral("upload log compress failed. src file: %1, target file: %2").arg(srcPath, tarPath));
        // Giving the claim back lets a later pass zip the folder again.
        release(tarPath);
        return;
    }
    TLOG_KEY(QStringLiteral("upload log compress successed. src file: %1, target file: %2").arg(srcPath, tarPath));
    const qint64 size = QFileInfo(tarPath).size();
    // An archive of exactly 10485760 bytes is still sent. A larger one stays on disk along with
    // its folder.
    if (size > kMaxArchiveBytes) {
        TLOG_KEY(QStringLiteral("upload log file size is %1 bits(> 10M, do not upload)").arg(size));
        release(tarPath);
        return;
    }
    uploadZip(tarPath, srcPath);
}

void TavroUploadLog::uploadZip(const QString &zipPath, const QString &folder)
{
    const QFileInfo info(zipPath);
    // A missing file also reports size 0. The claim must be released here, since no answer will
    // come from the proxy to do it.
    if (!info.isFile() || info.size() <= 0) {
        TLOG_ERROR(QStringLiteral("upload log format error, size is zero or not a file, path: %1").arg(zipPath));
        release(zipPath);
        return;
    }
    // Recorded before the request, so the answer is recognised even if it arrives during the call.
    m_uploading.insert(zipPath, folder);
    m_proxy->requestUploadLog(zipPath, datePart(info.fileName()));
}

void TavroUploadLog::onUploadLogFinished(bool succeeded, const QString &path)
{
    // Other uploaders share the proxy: only this object's archives count here.
    if (!m_uploading.contains(path))
        return;
    // Taking the entry out means a repeated signal for the same path is ignored.
    const QString folder = m_uploading.take(path);
    release(path);
    // A failed upload keeps both; the next pass zips the folder again.
    if (!succeeded)
        return;
    removeFile(path);
    removeFile(folder);
}
