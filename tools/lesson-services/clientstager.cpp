/*
 * Builds a runnable client folder for one role, and parses the command-line texts that ask for it.
 * Staging picks the fixture's first user of the role, makes the folders, then copies the program,
 * lays out the page with its start script, and writes the settings; a teacher also gets a file
 * naming the current document. The steps run in that order and stop at the first failure, whose
 * reason travels back through the error pointer, while files written by earlier steps stay in
 * place.
 */
#include "clientstager.h"

#include "lessonservices.h"
#include "session/apppaths.h"
#include "settingsfile.h"
#include "storednames.h"
#include "system/clientversion.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

const QStringList ClientStager::kFilesBeside {QStringLiteral("cup.wav")};

namespace {

// Returns false in every case, so that a caller can set the reason and leave in one statement. A
// null error is allowed and drops the reason.
bool fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

// Replaces target with a copy of source, with its permissions, whole or not at all.
bool copyFile(const QString &source, const QString &target, QString *error)
{
    QByteArray bytes;
    struct stat status
    {
    };
    // stat follows symbolic links, so a link to a regular file is copied as that file, while a
    // folder or a device is refused.
    if (::stat(QFile::encodeName(source).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return fail(error, QStringLiteral("cannot copy %1: %2").arg(source, systemError()));
    QString reason;
    // The mask drops the file type and keeps the permission bits: a mode of 0100755 becomes 0755,
    // so the copied program stays executable.
    if (!readWholeFile(source, &bytes, &reason) || !saveWholeFile(target, bytes, &reason, status.st_mode & 07777))
        return fail(error, reason);
    return true;
}

bool writeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QString reason;
    if (!saveWholeFile(path, bytes, &reason))
        return fail(error, reason);
    return true;
}

// Copies every file of the source folder into target, over what it holds.
bool copyFolder(const QString &source, const QString &target, QString *error)
{
    // Hidden files are included, and each path relative to the source is kept below the target.
    // Files that only the target has are not removed.
    QDirIterator files(source, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (!copyFile(path, QDir(target).filePath(QDir(source).relativeFilePath(path)), error))
            return false;
    }
    return true;
}

bool isPlainRole(const QString &role)
{
    return role == QLatin1String("teacher") || role == QLatin1String("student");
}

} // namespace

// Splits at the first equals sign, so the value may hold more of them or be empty. For example,
// "teacher:video/fps=30" gives role teacher, group video, key fps and value 30. The output is
// assigned only on success.
bool ClientSetting::parse(const QString &text, ClientSetting *setting, QString *error)
{
    const int equals = text.indexOf(QLatin1Char('='));
    QString name = text.left(equals);
    ClientSetting parsed;
    // The colon is looked for only in the part before the equals sign, so a value such as an
    // address with a port is not mistaken for a role prefix.
    const int colon = name.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        parsed.role = name.left(colon);
        name = name.mid(colon + 1);
    }
    const QStringList path = name.split(QLatin1Char('/'));
    // Exactly one slash with text on both sides is required, so "a/b/c=1" is refused. An empty
    // role is accepted only when no colon was written: ":a/b=1" fails.
    if (equals < 0 || path.size() != 2 || path.at(0).isEmpty() || path.at(1).isEmpty()
        || (colon >= 0 && !isPlainRole(parsed.role)))
        return fail(error,
                    QStringLiteral("--client-setting takes [teacher:|student:]GROUP/KEY=VALUE, not %1").arg(text));
    parsed.group = path.at(0);
    parsed.key = path.at(1);
    parsed.value = text.mid(equals + 1);
    *setting = parsed;
    return true;
}

// The services are held by reference and must outlive the stager; the options are copied.
ClientStager::ClientStager(const LessonServices &services, const Options &options)
    : m_services(services)
    , m_options(options)
{ }

bool ClientStager::parseTarget(const QString &text, QString *dir, QString *role, QString *error)
{
    // The last colon separates the role, so the folder may contain colons itself:
    // "/tmp/a:b:student" gives "/tmp/a:b" and student. A colon at position 0 would leave the
    // folder empty and is refused.
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0 || !isPlainRole(text.mid(colon + 1)))
        return fail(error, QStringLiteral("--stage-client takes DIR:teacher or DIR:student, not %1").arg(text));
    *dir = text.left(colon);
    *role = text.mid(colon + 1);
    return true;
}

QString ClientStager::dataDir(const QString &dir)
{
    return dir + QStringLiteral("/data/") + ClientInfo::kApplicationName;
}

bool ClientStager::stage(const QString &dir, const QString &role, QString *error) const
{
    // Any role other than teacher counts as number 2 here; parseTarget is what limits the text to
    // the two known roles.
    const int roleNumber = role == QLatin1String("teacher") ? 1 : 2;
    const FixtureUser *user = nullptr;
    for (const FixtureUser &candidate : m_services.fixture().users) {
        if (candidate.role == roleNumber) {
            user = &candidate;
            break;
        }
    }
    if (!user)
        return fail(error, QStringLiteral("the fixture has no %1").arg(role));
    // mkpath also succeeds for a folder that already exists, so whether it can be written to is
    // checked separately.
    if (!QDir().mkpath(dir) || !QFileInfo(dir).isWritable())
        return fail(error, QStringLiteral("cannot write the client folder %1").arg(dir));
    if (!QDir().mkpath(dataDir(dir)))
        return fail(error, QStringLiteral("cannot make the data folder %1").arg(dataDir(dir)));
    // The && chain gives the order and stops at the first step that fails. A student skips the
    // document step, which needs a room the user teaches.
    return copyProgram(dir, error) && writePage(dir, *user, error) && writeSettings(dir, role, error)
        && (roleNumber != 1 || writeCurrentDocument(dir, *user, error));
}

bool ClientStager::copyProgram(const QString &dir, QString *error) const
{
    const QFileInfo program(m_options.programPath);
    if (!program.isFile() || !program.isExecutable())
        return fail(error, QStringLiteral("--client-program %1 is not a program").arg(m_options.programPath));
    // The copy's own path names its single-instance lock, so that copies in
    // two folders run side by side.
    if (!copyFile(program.absoluteFilePath(), dir + QLatin1Char('/') + program.fileName(), error))
        return false;
    // These are looked for in the program's own folder, and one that is missing fails the whole
    // stage.
    for (const QString &name : kFilesBeside) {
        if (!copyFile(program.absolutePath() + QLatin1Char('/') + name, dir + QLatin1Char('/') + name, error))
            return false;
    }
    return true;
}

bool ClientStager::writePage(const QString &dir, const FixtureUser &user, QString *error) const
{
    const QString page = m_options.pagePackageDir;
    // Checked before anything is copied, so that a wrong folder is refused without touching the
    // target.
    if (!QFileInfo(page + QStringLiteral("/index.html")).isFile())
        return fail(error, QStringLiteral("--page-package %1 holds no index.html").arg(page));
    const QString target = dir + QStringLiteral("/config/dist");
    if (!copyFolder(page, target, error))
        return false;
    const QJsonObject start {{QStringLiteral("account"), user.userId},
                             {QStringLiteral("enter"), QStringLiteral("lesson")}};
    // Compact JSON is also a valid JavaScript expression, so it can be assigned directly. The
    // script is written after the page is copied, so it replaces a start.js the package may bring
    // along.
    const QByteArray script = "// This client logs in and enters its lesson by itself.\nwindow.lessonStart = "
        + QJsonDocument(start).toJson(QJsonDocument::Compact) + ";\n";
    return writeFile(target + QStringLiteral("/start.js"), script, error);
}

bool ClientStager::writeSettings(const QString &dir, const QString &role, QString *error) const
{
    // The shipped defaults first; then what points the client at the
    // services, then what the caller asks for.
    const QString shipped = QFileInfo(m_options.programPath).absolutePath() + QLatin1Char('/') + kShippedSettings;
    SettingsFile::Values values = m_services.clientSettings();
    for (const ClientSetting &setting : m_options.settings) {
        // When a student is staged, a setting with an empty role or with student is added, and one
        // for teacher is skipped.
        if (setting.role.isEmpty() || setting.role == role)
            values.append({setting.group + QLatin1Char('/') + setting.key, setting.value});
    }
    QString reason;
    QByteArray defaults;
    if (!readWholeFile(shipped, &defaults, &reason)
        || !SettingsFile::save(dir + QLatin1Char('/') + kShippedSettings, defaults, values, &reason))
        return fail(error, reason);
    return true;
}

bool ClientStager::writeCurrentDocument(const QString &dir, const FixtureUser &teacher, QString *error) const
{
    const Fixture &fixture = m_services.fixture();
    // Takes the first room this user teaches and, below, the first document the user owns whose
    // conversion is ready; both must exist. The pointers refer to elements of the fixture held by
    // the services, so nothing is copied.
    const FixtureRoom *room = nullptr;
    for (const FixtureRoom &candidate : fixture.rooms) {
        if (candidate.teacher == teacher.userId) {
            room = &candidate;
            break;
        }
    }
    const FixtureDocument *document = nullptr;
    for (const FixtureDocument &candidate : fixture.documents) {
        if (candidate.owner == teacher.userId && candidate.conversion == FixtureDocument::Ready) {
            document = &candidate;
            break;
        }
    }
    if (!room || !document)
        return fail(error, QStringLiteral("the fixture has no room or ready document of %1").arg(teacher.userId));
    // The path is built on dataDir, the same folder stage has made, and is specific to this
    // teacher and room. Both page numbers start at 0.
    const QString roomDir = userRoomDir(dataDir(dir), teacher.userId, room->roomId);
    const QJsonObject state {{QStringLiteral("fileId"), document->fileId},
                             {QStringLiteral("currentPage"), 0},
                             {QStringLiteral("teacherId"), teacher.userId},
                             {QStringLiteral("mainPage"), 0}};
    return writeFile(roomDir + QStringLiteral("/document/files/currentFile.json"), QJsonDocument(state).toJson(),
                     error);
}
