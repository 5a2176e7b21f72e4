// The document service: conversion state, the teacher's list and the page
// images with their image-service queries.
#include "backendservice.h"

#include "pageimages.h"
#include "servicestate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace {

// The largest page size a list request may ask for, which bounds the length of one answer.
constexpr int kMaxPageSize = 1000;

QString ownerPart(const QString &owner)
{
    // Gives the part before the first "@", or the whole text when there is none: "kim@school"
    // becomes "kim". The image paths carry this short form of the owner.
    return owner.section(QLatin1Char('@'), 0, 0);
}

// Pages converted so far: all of a ready document, a growing share of a
// converting one, none of a failed one.
int convertedPages(const ServiceState::DocumentRecord &record)
{
    const FixtureDocument &document = record.document;
    switch (document.conversion) {
    case FixtureDocument::Ready:
        return document.pages;
    case FixtureDocument::Failed:
        return 0;
    case FixtureDocument::Converting:
        break;
    }
    // Returning here also keeps the division below from ever dividing by zero: a document that
    // needs 0 polls is complete at once.
    if (record.polls >= document.pollsToConvert)
        return document.pages;
    // Integer division rounds down: 10 pages over 4 polls give 2, 5 and 7 pages after polls 1 to
    // 3, and the check above gives all 10 at poll 4.
    return document.pages * record.polls / document.pollsToConvert;
}

} // namespace

void BackendService::addDocumentRoutes()
{
    addRoute(QStringLiteral("/doc/getSingleClassFiles"), "POST", [this](const ServiceCall &call) {
        HttpReply refusal;
        if (lacks(call, {QStringLiteral("userId"), QStringLiteral("fileId")}, &refusal))
            return refusal;
        // A pointer to the state's own record, not a copy, because the poll count raised below has
        // to last until the next request.
        ServiceState::DocumentRecord *record = m_state->document(call.text("fileId"));
        // An unknown document and another user's document get the same refusal.
        if (!record || record->document.owner != call.text("userId"))
            return refuse(CodeBadParameter, QStringLiteral("no such document of this user"));
        // Conversion advances by requests, not by time: each status request counts as one poll
        // until the document is complete. The count rises before the pages are worked out, so the
        // first request already shows progress.
        if (record->document.conversion == FixtureDocument::Converting
            && record->polls < record->document.pollsToConvert)
            ++record->polls;
        const int converted = convertedPages(*record);
        // Status 3 means all pages are converted, 2 failed, 1 some pages and 0 none yet. With 3
        // pages over 6 polls, poll 1 gives 0 pages and status 0, poll 2 gives 1 page and status 1.
        int status = 3;
        if (record->document.conversion == FixtureDocument::Failed)
            status = 2;
        else if (converted < record->document.pages)
            status = converted == 0 ? 0 : 1;
        QJsonArray images;
        // Each entry is an object with a single key, the page's file name, counted from 1:
        // {"1.jpg": "1"}. These are the names servePageImage() accepts.
        for (int n = 1; n <= converted; ++n)
            images.append(QJsonObject {{QStringLiteral("%1.jpg").arg(n), QStringLiteral("1")}});
        return success(QJsonObject {{QStringLiteral("id"), record->document.fileId},
                                    {QStringLiteral("status"), status},
                                    {QStringLiteral("file_pages"), status == 2 ? 0 : record->document.pages},
                                    {QStringLiteral("imageList"), images},
                                    {QStringLiteral("url"), m_state->httpBase() + QStringLiteral("/doc")}});
    });

    addRoute(QStringLiteral("/doc/findFileList"), "POST", [this](const ServiceCall &call) {
        HttpReply refusal;
        if (lacks(call, {QStringLiteral("userId"), QStringLiteral("pageSize"), QStringLiteral("currentPage")},
                  &refusal))
            return refusal;
        bool sizeOk = false;
        bool pageOk = false;
        const int pageSize = call.text("pageSize").toInt(&sizeOk);
        const int currentPage = call.text("currentPage").toInt(&pageOk);
        // The lower bounds keep the first index below from being negative.
        if (!sizeOk || !pageOk || pageSize < 1 || pageSize > kMaxPageSize || currentPage < 1)
            return refuse(CodeBadParameter, QStringLiteral("pageSize and currentPage must be page numbers"));
        // Every document sits at the top level: a folder's content is empty.
        QList<const FixtureDocument *> owned;
        // The list holds pointers into the state's documents, so those must stay unchanged until
        // the answer is built. Any parentId that is not empty skips the search and leaves the list
        // empty.
        if (call.text("parentId").isEmpty()) {
            for (const ServiceState::DocumentRecord &record : m_state->documents()) {
                if (record.document.owner == call.text("userId"))
                    owned.append(&record.document);
            }
        }
        // Newest first; documents with the same creation offset keep the order in which the state
        // lists them.
        std::stable_sort(owned.begin(), owned.end(), [](const FixtureDocument *a, const FixtureDocument *b) {
            return a->createdOffsetSeconds > b->createdOffsetSeconds;
        });
        QJsonArray list;
        // Computed in 64 bits, since a huge page number times the page size would overflow an int.
        // Page 3 of size 20 starts at index 40 and stops before 60; a page past the end gives an
        // empty list, not an error.
        const qint64 first = qint64(currentPage - 1) * pageSize;
        for (qint64 i = first; i < owned.size() && i < first + pageSize; ++i) {
            const FixtureDocument *document = owned[int(i)];
            list.append(QJsonObject {
                {QStringLiteral("id"), document->fileId},
                {QStringLiteral("user_id"), document->owner},
                {QStringLiteral("file_name"), document->fileName},
                {QStringLiteral("file_size"), document->fileSize},
                {QStringLiteral("create_time"), timeText(m_state->fromStart(document->createdOffsetSeconds))},
                {QStringLiteral("fileType"), 1}});
        }
        // The total counts all the user's matching documents, not just those on this page, so a
        // client can work out how many pages there are.
        return success(QJsonObject {{QStringLiteral("list"), list},
                                    {QStringLiteral("total"), owned.size()},
                                    {QStringLiteral("page"), currentPage}});
    });

    // An unsigned prefix route, because owner, document and page number are all part of the path;
    // servePageImage() takes them apart.
    addPrefixRoute(
        QStringLiteral("/doc/docImages/"), "GET", [this](const ServiceCall &call) { return servePageImage(call); },
        false);
}

HttpReply BackendService::servePageImage(const ServiceCall &call)
{
    // Captures the owner part, the file id and the page number. At most four digits are allowed,
    // so the number always fits an int.
    static const QRegularExpression form(QStringLiteral("^/doc/docImages/([^/]+)/([^/]+)/(\\d{1,4})\\.jpg$"));
    const QRegularExpressionMatch match = form.match(call.request().path());
    const ServiceState::DocumentRecord *record = match.hasMatch() ? m_state->document(match.captured(2)) : nullptr;
    const int number = match.captured(3).toInt();
    // Only pages converted so far are served. Asking for an image does not count as a poll, so
    // further pages appear only through status requests. A path that does not match has a null
    // record and ends here too.
    if (!record || ownerPart(record->document.owner) != match.captured(1) || number < 1
        || number > convertedPages(*record))
        return HttpReply::text(404, "no such page image");
    const QString process = call.request().query().queryItemValue(QStringLiteral("x-oss-process"));
    // Answered from the fixed page size without drawing the page, and as bare JSON, not in an
    // envelope. The numbers are sent as texts.
    if (process == QLatin1String("image/info")) {
        const QJsonObject info {{QStringLiteral("ImageWidth"),
                                 QJsonObject {{QStringLiteral("value"), QString::number(PageImages::kPageWidth)}}},
                                {QStringLiteral("ImageHeight"),
                                 QJsonObject {{QStringLiteral("value"), QString::number(PageImages::kPageHeight)}}}};
        return HttpReply::json(QJsonDocument(info).toJson(QJsonDocument::Compact));
    }
    // Keyed by page number alone, since the drawing depends on nothing else: page 2 of every
    // document is the same picture.
    auto cached = m_pages.find(number);
    if (cached == m_pages.end())
        cached = m_pages.insert(number, PageImages::page(number));
    return serveImage(call, cached.value(), "JPG");
}

HttpReply BackendService::serveImage(const ServiceCall &call, const QImage &image, const char *format)
{
    const QString process = call.request().query().queryItemValue(QStringLiteral("x-oss-process"));
    // A resize changes this copy only, so the cached page keeps its full size for later requests.
    QImage served = image;
    // Without a process query the image goes out at its own size; one that cannot be applied is
    // refused rather than ignored.
    if (!process.isEmpty() && !PageImages::resize(process, &served))
        return HttpReply::text(400, "unknown x-oss-process: " + process.toUtf8());
    const QByteArray bytes = PageImages::encode(served, format);
    if (bytes.isEmpty())
        return HttpReply::text(500, "the image cannot be encoded");
    // Any format other than "PNG" is labelled as JPEG, so a caller may pass only these two kinds.
    return HttpReply::withBody(qstrcmp(format, "PNG") == 0 ? "image/png" : "image/jpeg", bytes);
}
