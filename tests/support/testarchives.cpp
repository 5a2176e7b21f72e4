#include "testarchives.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

bool writeTestZip(const QString &path, const QList<TestZipEntry> &entries)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    for (const TestZipEntry &entry : entries) {
        QuaZipNewInfo info(entry.name);
        if (entry.isLink)
            info.externalAttr = quint32(0120777) << 16;
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, info) || file.write(entry.bytes) != entry.bytes.size())
            return false;
        file.close();
        if (file.getZipError() != ZIP_OK)
            return false;
    }
    zip.close();
    return zip.getZipError() == ZIP_OK;
}
