// extractZip over any archive bytes into a temporary folder: nothing crashes
// it and nothing appears outside the destination.
#include "utility/ziparchive.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
void quiet(QtMsgType, const QMessageLogContext &, const QString &) { }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir root;
    static const bool silenced = (qInstallMessageHandler(quiet), true);
    Q_UNUSED(silenced);
    const QString archive = root.filePath(QStringLiteral("input.zip"));
    QFile file(archive);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();
    // The destination sits three folders deep, so an entry that climbs out
    // of it shows up as a stray entry in one of the folders above it.
    const QString out = root.filePath(QStringLiteral("w1/w2/out"));
    extractZip(archive, out);
    const auto only = [](const QString &folder, const QStringList &expected) {
        QStringList names
            = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        names.sort();
        if (names != expected)
            std::abort();
    };
    only(root.path(), {QStringLiteral("input.zip"), QStringLiteral("w1")});
    only(root.filePath(QStringLiteral("w1")), {QStringLiteral("w2")});
    only(root.filePath(QStringLiteral("w1/w2")), {QStringLiteral("out")});
    QDir(out).removeRecursively();
    return 0;
}
