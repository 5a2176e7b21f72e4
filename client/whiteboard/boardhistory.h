#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// The board service's answer to a fetch, read from the reply body as
// received: the envelope {"code": 100, "data": {"<page>": [{"<shape id>":
// "<record>"}, ...], ...}}. A large board's answer is megabytes, so it is read
// with RapidJSON; a body only Qt's JSON reader accepts (it is more lenient) is
// read by that reader, so that every body gives what the api gives for it.
// Immutable once read: copies share the parsed answer across threads.
class BoardHistory
{
public:
    // No records.
    BoardHistory() = default;

    // Reads body; isSuccess, errCode and errString as TavroHttp reports the
    // same body. A failed reading holds no records.
    static BoardHistory fromReplyBody(const QByteArray &body, bool &isSuccess, int &errCode, QString &errString);

    // Hands each record to visit, page key by page key in code point order and
    // in array order within a page, until visit answers false. Only each
    // element's first member (by key) counts: every record names its own
    // page. A page that is no array is passed over; an element that is no
    // object or whose record is no text is handed as an empty text, for the
    // reader to refuse. Of members with the same key the last counts.
    void forEachRecord(const std::function<bool(const QString &record)> &visit) const;

    // As received, for the log.
    QByteArray body() const { return m_body; }

private:
    class Pages;

    std::shared_ptr<const Pages> m_pages;
    QByteArray m_body;
};
