#pragma once

#include <QString>
#include <QUrl>

// Addresses that a lobby page asks the system to open. Only web addresses go
// to the desktop's handler: any other scheme ("file:", "javascript:", a
// registered program's own) or a bare path would let a page open local files
// or start programs.
namespace PageUrl {

// The address when the text is an absolute http or https URL with a host;
// an empty QUrl otherwise.
QUrl webAddress(const QString &text);

} // namespace PageUrl
