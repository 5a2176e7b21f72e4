#pragma once

#include <QChar>

// How many characters from `begin` on a JSON text carries as they are, both
// when read and when written: printable ASCII other than the quote and the
// backslash. Nearly every character of a relayed command is such a one, so
// this is what reading and writing the relays' messages spends most on; the
// characters are looked at eight at a time where the processor can.
qsizetype plainAsciiRun(const QChar *begin, const QChar *end);
