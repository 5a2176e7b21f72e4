#pragma once

#include <QJsonDocument>
#include <QString>

#include <functional>

// The board service's answer to a fetch: {"<page>": [{"<shape id>":
// "<record>"}, ...], ...}. Only each element's first value counts: every
// record names its own page.
namespace BoardWritingList {

// Hands each record to visit, page key by page key in Qt's key order and in
// array order within a page, until visit answers false. What is no object
// or no array is passed over: a record that is no text is handed as an empty
// text, for the reader to refuse.
void forEachRecord(const QJsonDocument &data, const std::function<bool(const QString &record)> &visit);

} // namespace BoardWritingList
