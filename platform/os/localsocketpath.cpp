#include "localsocketpath.h"

#include "privatefolder.h"

#include <QCryptographicHash>
#include <QFile>

#include <sys/un.h>
#include <unistd.h>

namespace {

// A socket's address holds its path and the terminating zero.
constexpr int kMaxPathBytes = int(sizeof(sockaddr_un::sun_path)) - 1;

} // namespace

QString localSocketPath(const QString &folder, const QString &name, QString *error)
{
    const QString wanted = folder + QLatin1Char('/') + name;
    const QByteArray wantedBytes = QFile::encodeName(wanted);
    if (wantedBytes.size() <= kMaxPathBytes)
        return wanted;
    // Not the temporary folder of the environment: that one may be as deep.
    const QString shortFolder = QStringLiteral("/tmp/orbi-%1").arg(::geteuid());
    if (!makeUsersFolder(shortFolder, error))
        return wanted;
    // Another folder's socket of the same name gets another short name.
    const QByteArray hash = QCryptographicHash::hash(wantedBytes, QCryptographicHash::Sha256).toHex().left(32);
    return shortFolder + QLatin1Char('/') + QString::fromLatin1(hash);
}
