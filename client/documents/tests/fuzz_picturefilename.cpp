// Picture addresses as a peer may send them, from any bytes: a name is either
// refused or one plain file name, and its path never leaves the folder.
#include "picturefilename.h"

#include <QDir>
#include <QFileInfo>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString folder = QStringLiteral("/tmp/orbi-fuzz/User/u/temp");
    const QString url = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const QString name = PictureFileName::fromUrl(url);
    const QString path = PictureFileName::pathIn(folder, url);
    if (name.isEmpty() != path.isEmpty())
        std::abort();
    if (name.isEmpty())
        return 0;
    if (name == "." || name == ".." || name.contains('/') || name.contains('\\') || name.contains(QChar(0)))
        std::abort();
    if (QFileInfo(QDir::cleanPath(path)).absolutePath() != folder)
        std::abort();
    return 0;
}
