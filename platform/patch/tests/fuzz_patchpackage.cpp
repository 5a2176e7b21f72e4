// The package reader and applier over any bytes: nothing crashes them and
// nothing is ever written outside the out folder.
#include "packageapplier.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir root;
    static const bool prepared = [] {
        QDir(root.path()).mkpath(QStringLiteral("old/lib"));
        QFile file(root.filePath(QStringLiteral("old/lib/core.so")));
        return file.open(QIODevice::WriteOnly) && file.write("old core") > 0;
    }();
    if (!prepared)
        std::abort();
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    patch::PackageFile package;
    QString error;
    patch::ExitCode code = patch::Done;
    if (!package.openBytes(bytes, &error, &code))
        return 0;
    const QString out = root.filePath(QStringLiteral("out"));
    patch::applyPackage(package, root.filePath(QStringLiteral("old")), out, true, &error);
    // Only the old folder and the out folder may exist beside each other.
    const QStringList names
        = QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    if (names != QStringList {QStringLiteral("old"), QStringLiteral("out")}
        && names != QStringList {QStringLiteral("old")})
        std::abort();
    QDir(out).removeRecursively();
    return 0;
}
