/*
 * Opens, replaces and queries the one active document and passes its signals on. Queries and page
 * operations go through withActive, which runs a small function on the front of the queue and
 * counts the calls on the stack. While that count is above zero, relay stores the document's
 * signals, and the outermost call sends them when it ends. Opening has a fixed order: remove the
 * old document, announce the change, push the new one, start it, then serve a request that came in
 * during the announcement.
 */
#include "documentinfomanager.h"

#include "documentinfoclass.h"
#include "log/tavrolog.h"

#include <QScopeGuard>

DocumentInfoManager::DocumentInfoManager(DownloadFactory *factory, QObject *parent)
    : QObject(parent)
    , m_factory(factory)
{
    // Lets the signals carry a ConvertStatus through queued connections too, which need a
    // registered type.
    qRegisterMetaType<ConvertStatus>("ConvertStatus");
}

// Only stops the documents: they are children of the store, so the QObject destructor deletes them
// afterwards.
DocumentInfoManager::~DocumentInfoManager()
{
    DocumentInfoClass *document = nullptr;
    while (tryPop(document))
        document->stop();
}

template<typename Fn> auto DocumentInfoManager::withActive(Fn fn)
{
    ++m_callDepth;
    // The guard runs after withFront has returned, so with the lock already released and the
    // answer already computed. A nested call lowers the depth from 2 to 1 and sends nothing; only
    // the outermost one does. The depth is 0 by then, so a listener's own call to the store counts
    // afresh.
    const auto leave = qScopeGuard([this] {
        if (--m_callDepth == 0)
            flushRelayed();
    });
    return withFront(fn);
}

template<typename Result, typename Fn>
Result DocumentInfoManager::withActivePage(int page, const QString &fileId, Result fallback, Fn fn)
{
    // The explicit return type makes both branches give a Result, whatever type fn returns. An
    // empty fileId means whichever document is active.
    return withActive([&](DocumentInfoClass *document) -> Result {
        if (!document || page < 0 || (!fileId.isEmpty() && fileId != document->fileId()))
            return fallback;
        return fn(document);
    });
}

// A signal raised by a timer or a network answer finds the depth at 0 and goes out at once.
void DocumentInfoManager::relay(std::function<void()> emission)
{
    if (m_callDepth > 0)
        m_relayed.push_back(std::move(emission));
    else
        emission();
}

void DocumentInfoManager::flushRelayed()
{
    // A listener may call the store and cause new entries in m_relayed. Swapping the list out
    // first keeps this loop's iterators valid, and the outer loop picks up what was added.
    while (!m_relayed.empty()) {
        std::vector<std::function<void()>> batch;
        batch.swap(m_relayed);
        for (const auto &emission : batch)
            emission();
    }
}

void DocumentInfoManager::connectDocument(DocumentInfoClass *document)
{
    connect(document, &DocumentInfoClass::sigConvertDocStatus, this,
            [this](const QString &fileId, ConvertStatus status, const QString &error, int total, int page) {
                // Captures copies, because the emission may run after the document's signal has
                // returned and its reference arguments are gone.
                relay([=] { emit sigConvertDocStatus(fileId, status, error, total, page); });
            });
    connect(document, &DocumentInfoClass::sigDownPageResult, this,
            [this](const QString &fileId, bool isSuccess, int page, int total) {
                relay([=] { emit sigDownPageResult(fileId, isSuccess, page, total); });
            });
    connect(document, &DocumentInfoClass::sigDownActivePageResult, this,
            [this](const QString &fileId, bool isSuccess, int page, int total) {
                relay([=] { emit sigDownActivePageResult(fileId, isSuccess, page, total); });
            });
}

void DocumentInfoManager::setActiveDoc(const QString &fileId, const QString &teacherId, int page)
{
    if (fileId.isEmpty() || teacherId.isEmpty())
        return;
    if (m_announcing) {
        // A listener of the announcement asks for another document: the one
        // being opened is pushed first, then this request replaces it.
        TLOG_INFO(QStringLiteral("setActiveDoc fileId = %1 waits for the document being opened.").arg(fileId));
        m_pendingOpen = OpenRequest {fileId, teacherId, page};
        return;
    }
    // Without an active document this gives an empty id and page -1, which matches no request.
    const auto [activeFileId, activePage] = withActive([](DocumentInfoClass *document) {
        return document ? std::make_pair(document->fileId(), document->currentPage()) : std::make_pair(QString(), -1);
    });
    if (!activeFileId.isEmpty() && activeFileId == fileId) {
        if (activePage == page)
            return;
        setActiveDocPage(page, QString());
        // Turning the page of the open document is announced as a change with the same id on both
        // sides.
        emit sigChangeActiveDoc(fileId, fileId);
        return;
    }
    openDocument(OpenRequest {fileId, teacherId, page});
}

void DocumentInfoManager::openDocument(const OpenRequest &request)
{
    TLOG_ACTION(QStringLiteral("setActiveDoc fileId = %1,tearchId = %2,page = %3.")
                    .arg(request.fileId, request.teacherId)
                    .arg(request.page));
    // From here until push no document is active, so a listener of the announcement gets the empty
    // answers from the queries.
    const QString oldFileId = clearActiveDoc();
    m_announcing = true;
    emit sigChangeActiveDoc(oldFileId, request.fileId);
    m_announcing = false;

    auto *document = new DocumentInfoClass(request.fileId, request.teacherId, request.page, m_factory, m_timings, this);
    connectDocument(document);
    push(document);
    // Started inside withActive because start can report at once, for example for a refused file
    // id; that report then goes out only after the lock is released.
    withActive([document](DocumentInfoClass *) { document->start(); });

    if (m_pendingOpen) {
        // Copied and reset before the call, since setActiveDoc may store another request. If
        // listeners ask for documents 2 and 3 while document 1 is announced, document 1 is pushed
        // and started, then replaced by 3.
        const OpenRequest next = *m_pendingOpen;
        m_pendingOpen.reset();
        setActiveDoc(next.fileId, next.teacherId, next.page);
    }
}

// The document leaves the queue before it is stopped, so the store no longer answers for it. The
// id is copied out because the object is deleted before the return.
QString DocumentInfoManager::clearActiveDoc()
{
    DocumentInfoClass *document = nullptr;
    if (!tryPop(document))
        return QString();
    const QString fileId = document->fileId();
    document->stop();
    delete document;
    TLOG_INFO(QStringLiteral("oldFileId = %1.").arg(fileId));
    return fileId;
}

void DocumentInfoManager::setActiveDocPage(int page, const QString &fileId)
{
    withActivePage(page, fileId, false, [page](DocumentInfoClass *document) {
        document->setActivePage(page);
        TLOG_INFO(QStringLiteral("set active doc page = %1.").arg(page));
        return true;
    });
}

void DocumentInfoManager::downDocPage(int page, const QString &fileId)
{
    withActivePage(page, fileId, false, [page](DocumentInfoClass *document) {
        TLOG_DEBUG(QStringLiteral("down doc fileId = %1,page = %2").arg(document->fileId()).arg(page));
        document->downDocPage(page);
        return true;
    });
}

// An empty answer means a refused request as well as a page that is not built yet.
QString DocumentInfoManager::getDocPagePath(int page, const QString &fileId)
{
    TLOG_DEBUG(QStringLiteral("begin page = %1,fileId = %2.").arg(page).arg(fileId));
    return withActivePage(page, fileId, QString(),
                          [page](DocumentInfoClass *document) { return document->pagePath(page); });
}

QString DocumentInfoManager::getDocPageUrl(int page, const QString &fileId)
{
    const QString url = withActivePage(page, fileId, QString(),
                                       [page](DocumentInfoClass *document) { return document->pageUrl(page); });
    if (!url.isEmpty())
        TLOG_DEBUG(QStringLiteral("get doc page = %1,fileId = %2 url = %3.").arg(page).arg(fileId, url));
    return url;
}

bool DocumentInfoManager::setDocPageUrl(int page, const QString &url, const QString &fileId)
{
    const bool applied = withActivePage(
        page, fileId, false, [page, &url](DocumentInfoClass *document) { return document->setPageUrl(page, url); });
    if (applied)
        TLOG_DEBUG(QStringLiteral("set doc page = %1,fileId = %2 url = %3.").arg(page).arg(fileId, url));
    return applied;
}

bool DocumentInfoManager::isActiveDocFileId(const QString &fileId)
{
    TLOG_DEBUG(QStringLiteral("fileId = %1.").arg(fileId));
    // Without the test for an empty id, an empty argument would match the empty answer
    // activeDocFileId gives when no document is open.
    return !fileId.isEmpty() && activeDocFileId() == fileId;
}

bool DocumentInfoManager::isNullActiveDoc()
{
    const bool none = withActive([](DocumentInfoClass *document) { return document == nullptr; });
    TLOG_DEBUG(none ? QStringLiteral("active is null.") : QStringLiteral("active not null."));
    return none;
}

QString DocumentInfoManager::activeDocFileId()
{
    return withActive([](DocumentInfoClass *document) { return document ? document->fileId() : QString(); });
}

int DocumentInfoManager::activeDocPage()
{
    return withActive([](DocumentInfoClass *document) { return document ? document->currentPage() : -1; });
}

int DocumentInfoManager::activeDocPageCount()
{
    return withActive([](DocumentInfoClass *document) { return document ? document->pageCount() : 0; });
}

// A size of 0 x 0 means no document or one not measured yet.
QSize DocumentInfoManager::activeDocImageSize()
{
    return withActive([](DocumentInfoClass *document) { return document ? document->imageSize() : QSize(0, 0); });
}

// ConvertWaiting is also the answer without a document; isNullActiveDoc tells the two cases apart.
ConvertStatus DocumentInfoManager::activeDocConvertStatus()
{
    return withActive(
        [](DocumentInfoClass *document) { return document ? document->convertStatus() : ConvertWaiting; });
}
