#include "treesnapshot.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString linkText(const QString &path)
{
    char buffer[4096] = {};
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer - 1);
    return length < 0 ? QString() : QString::fromUtf8(buffer, int(length));
}

QString fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<unreadable>");
    const QByteArray bytes = file.readAll();
    if (bytes.size() <= 64)
        return QString::fromUtf8(bytes);
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

} // namespace

QMap<QString, QString> treeSnapshot(const QString &folder)
{
    QMap<QString, QString> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QDir root(folder);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat status
        {
        };
        ::lstat(QFile::encodeName(path).constData(), &status);
        QString &entry = entries[root.relativeFilePath(path)];
        if (S_ISLNK(status.st_mode))
            entry = QStringLiteral("link:") + linkText(path);
        else if (S_ISDIR(status.st_mode))
            entry = QStringLiteral("dir");
        else
            entry = QStringLiteral("file:%1:").arg(status.st_mode & 07777, 0, 8) + fileBytes(path);
    }
    return entries;
}
