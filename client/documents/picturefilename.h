#pragma once

#include <QString>

// Where a shared picture is kept: its URL's last path segment, decoded, as
// one file in the given folder. A URL may come from the peer, so a name that
// is empty, "." or "..", holds a separator or a NUL, or is longer than a
// file name may be, gives no path at all.
namespace PictureFileName {

constexpr int kMaxNameBytes = 255;

// The decoded file name, or an empty text when refused.
QString fromUrl(const QString &url);
// folder + "/" + the name; empty when the name is refused.
QString pathIn(const QString &folder, const QString &url);

} // namespace PictureFileName
