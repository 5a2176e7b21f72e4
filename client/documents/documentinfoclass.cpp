/*
 * Takes a document from its file id to page images on disk. start checks the id and asks the
 * service for the conversion state; a waiting or converting answer sets the timer for the next
 * question, so the answers drive the polling. Once converted, buildPages makes one task per page,
 * and the first image is measured before the document is reported ready. From then on downDocPage
 * runs one downloader at a time, whose end is matched to its page by the task id. m_isStop cuts
 * off late answers and late polls alike.
 */
#include "documentinfoclass.h"

#include "docimageinfo.h"
#include "documentpaths.h"
#include "documentreplies.h"
#include "http/serviceconfig.h"
#include "http/tavrohttp.h"
#include "log/tavrolog.h"
#include "tavrofiledownloaderhttp.h"
#include "util/commonutils.h"

#include <QTimer>

namespace {
// What the service answers when it lists fewer converted pages than the
// document has.
const QString kPagesMismatch = QStringLiteral("转换成功页数和总页数不匹配");
} // namespace

DocumentInfoClass::DocumentInfoClass(const QString &fileId, const QString &teacherId, int page,
                                     DownloadFactory *factory, const DocumentTimings &timings, QObject *parent)
    : QObject(parent)
    , m_fileId(fileId)
    , m_teacherId(teacherId)
    , m_factory(factory)
    , m_timings(timings)
    , m_currentPage(page)
    , m_signedApi(new TavroHttp(this))
    , m_plainApi(new nyHttpApi(this))
{ }

// The page tasks were built with a pointer to m_pool, so the pool is cleared before they are
// deleted.
DocumentInfoClass::~DocumentInfoClass()
{
    m_pool.clear();
    qDeleteAll(m_pages);
    dropDownloader();
}

void DocumentInfoClass::start()
{
    TLOG_INFO(QStringLiteral("start."));
    // The file id names the folder of the page images: a refused one never
    // reaches the disk or the service.
    if (!DocumentPaths::isSafeFileId(m_fileId)) {
        TLOG_ERROR(QStringLiteral("refused file id \"%1\": not a plain name").arg(m_fileId));
        // With the flag set, a later checkDocConvertInfo sends nothing for the refused id.
        m_isStop = true;
        fail(QStringLiteral("Invalid file id."), 0, 0);
        return;
    }
    checkDocConvertInfo();
}

// A poll timer already running is not cancelled: it still fires, finds m_isStop set and sends no
// request. With m_pages empty, pageAt answers null, so later page requests do nothing.
void DocumentInfoClass::stop()
{
    m_pool.clear();
    m_isStop = true;
    qDeleteAll(m_pages);
    m_pages.clear();
    dropDownloader();
    TLOG_KEY(QStringLiteral("stop."));
}

void DocumentInfoClass::whenAnswered(nyReply *reply, ReplySlot slot)
{
    // Passing this as the context ends the connection when the document is deleted, so the lambda
    // cannot run on a dead object. The reply is deleted deferred because the lambda runs inside
    // the reply's own signal.
    connect(reply, &nyReply::finished, this,
            [this, reply, slot](bool isSuccess, int errCode, const QString &errString, const QJsonDocument &response) {
                reply->deleteLater();
                // Replies that come after stop reach nothing.
                if (!m_isStop)
                    (this->*slot)(isSuccess, errCode, errString, response);
            });
}

void DocumentInfoClass::checkDocConvertInfo()
{
    if (!m_isStop) {
        nyHttpParams params;
        params.addText(QStringLiteral("userId"), m_teacherId).addText(QStringLiteral("fileId"), m_fileId);
        nyReply *reply = m_signedApi->postJson(ServiceConfig::imageUrl(QStringLiteral("getSingleClassFiles")), params,
                                               m_timings.requestTimeoutMs, 0);
        whenAnswered(reply, &DocumentInfoClass::onCheckDocConvertInfo);
    }
    TLOG_KEY(QStringLiteral("check doc Convert status : fileId = %1,tearchId = %2, isStop = %3.")
                 .arg(m_fileId, m_teacherId)
                 .arg(m_isStop ? 1 : 0));
}

void DocumentInfoClass::schedulePoll()
{
    QTimer::singleShot(m_timings.pollIntervalMs, this, &DocumentInfoClass::checkDocConvertInfo);
}

// Sets the state before the signal, so a listener that asks for convertStatus already gets
// ConvertFailed. No poll is scheduled, which is how a failed request ends the polling.
void DocumentInfoClass::fail(const QString &error, int total, int page)
{
    m_convertStatus = ConvertFailed;
    emit sigConvertDocStatus(m_fileId, ConvertFailed, error, total, page);
}

void DocumentInfoClass::onCheckDocConvertInfo(bool isSuccess, int errCode, const QString &errString,
                                              const QJsonDocument &response)
{
    if (!isSuccess) {
        TLOG_ERROR(QStringLiteral("conver fileid = %1 error %2: %3.").arg(m_fileId).arg(errCode).arg(errString));
        fail(errString, 0, 0);
        return;
    }
    const DocumentReplies::StatusReply reply = DocumentReplies::readStatus(response);
    if (reply.id != m_fileId) {
        TLOG_ERROR(QStringLiteral("Get File information failed, invalid response: fileId is empty"));
        return;
    }
    TLOG_KEY(QStringLiteral("conver fileid = %1,status = %2.").arg(m_fileId).arg(reply.status));
    // Only these two states use the page count, and it has to be checked before it decides how
    // many tasks buildPages makes.
    if ((reply.status == ConvertConverting || reply.status == ConvertConverted) && !reply.pageCountInRange()) {
        TLOG_ERROR(QStringLiteral("file_pages %1 of %2 is out of range").arg(reply.pageCount).arg(m_fileId));
        fail(QStringLiteral("Bad response: file_pages %1 is out of range.").arg(reply.pageCount), 0, 0);
        return;
    }
    switch (reply.status) {
    case ConvertWaiting:
        m_convertStatus = ConvertWaiting;
        // The timer is set before the signal because a listener may open another document, which
        // makes the store delete this one. After the signal no member is touched.
        schedulePoll();
        emit sigConvertDocStatus(m_fileId, ConvertWaiting, QString(), 0, 0);
        break;
    case ConvertConverting:
        m_convertStatus = ConvertConverting;
        m_pageCount = reply.pageCount;
        schedulePoll();
        emit sigConvertDocStatus(m_fileId, ConvertConverting, QString(), m_pageCount, reply.converted);
        break;
    case ConvertFailed:
        m_convertStatus = ConvertFailed;
        emit sigConvertDocStatus(m_fileId, ConvertFailed, QString(), 0, 0);
        break;
    case ConvertConverted:
        m_convertStatus = ConvertConverted;
        m_pageCount = reply.pageCount;
        buildPages(reply.converted, reply.imageBase);
        break;
    default:
        break; // a state this client does not know: polling ends
    }
}

// Needs the full set of pages: 11 converted of 12 ends in ConvertFailed with total 12 and page 11,
// and no task is built.
void DocumentInfoClass::buildPages(int converted, const QString &imageBase)
{
    if (converted != m_pageCount) {
        fail(kPagesMismatch, m_pageCount, converted);
        return;
    }
    const QString folder = DocumentPaths::pageFolder(m_fileId);
    for (int i = 0; i < m_pageCount; ++i) {
        // The fresh id ties a download back to its page: downDocPage hands it to the downloader
        // and onFinished looks it up in m_pages.
        auto *task = new DocImageInfo(m_factory, createUuidString(), i, TaskInfoBase::kPreferred, TaskInfoBase::Waiting,
                                      &m_pool, this);
        const QString name = DocumentPaths::pageFileName(i);
        task->setImageInfo(name, folder + name, DocumentPaths::pageUrl(imageBase, m_teacherId, m_fileId, name));
        m_pages.append(task);
    }
    if (m_pages.isEmpty())
        return;
    // Only the first page is measured, and its size stands for the whole document. The query asks
    // for data about the image, read as JSON, instead of the image itself.
    nyReply *reply = m_plainApi->get(m_pages.first()->url() + QStringLiteral("?x-oss-process=image/info"),
                                     m_timings.requestTimeoutMs, 0);
    whenAnswered(reply, &DocumentInfoClass::onRequestImageSize);
}

void DocumentInfoClass::onRequestImageSize(bool isSuccess, int, const QString &, const QJsonDocument &response)
{
    // Listeners learn that the document is ready only now, with or without
    // a size.
    if (isSuccess)
        m_imageSize = DocumentReplies::readImageSize(response);
    emit sigConvertDocStatus(m_fileId, ConvertConverted, QString(), m_pageCount, m_pageCount);
}

// Checks against the built tasks, not m_pageCount: while a document of 20 pages is converting,
// m_pageCount is 20 but m_pages is still empty, so index 0 gives null too.
DocImageInfo *DocumentInfoClass::pageAt(int index) const
{
    return index >= 0 && index < m_pages.size() ? m_pages.at(index) : nullptr;
}

QString DocumentInfoClass::pagePath(int index) const
{
    const DocImageInfo *task = pageAt(index);
    return task ? task->localPath() : QString();
}

QString DocumentInfoClass::pageUrl(int index) const
{
    const DocImageInfo *task = pageAt(index);
    return task ? task->url() : QString();
}

bool DocumentInfoClass::setPageUrl(int index, const QString &url)
{
    DocImageInfo *task = pageAt(index);
    if (!task)
        return false;
    task->setUrl(url);
    return true;
}

void DocumentInfoClass::downDocPage(int page)
{
    DocImageInfo *task = pageAt(page);
    if (!task)
        return;
    TLOG_KEY(QStringLiteral("down page: fileid = %1,pageid = %2,page = %3, execstatus = %4.")
                 .arg(m_fileId, task->id())
                 .arg(page)
                 .arg(task->status()));
    if (m_downloader) {
        if (m_downloader->id() == task->id())
            return; // on its way already
        dropDownloader();
    }
    // Rounds up to whole seconds, so 1500 ms gives 2 and 2000 ms gives 2 as well; the exact limit
    // is then set in milliseconds.
    const int timeoutSeconds = (m_timings.pageTimeoutMs + 999) / 1000;
    m_downloader
        = new TavroFileDownloaderHttp(m_factory, task->url(), task->localPath(), task->id(), 1, timeoutSeconds);
    m_downloader->setAttemptTimeoutMs(m_timings.pageTimeoutMs);
    // Both connections are made before start, so a result reported at once is not missed.
    connect(m_downloader, &TavroFileDownloaderBase::sigFinished, this, &DocumentInfoClass::onFinished);
    connect(m_downloader, &TavroFileDownloaderBase::sigProgress, this, &DocumentInfoClass::onProgress);
    m_downloader->start();
}

void DocumentInfoClass::dropDownloader()
{
    if (!m_downloader)
        return;
    // Comes before stop, so that anything the downloader reports while stopping no longer reaches
    // this document.
    disconnect(m_downloader, nullptr, this, nullptr);
    m_downloader->stop();
    // Deferred: this may run inside the downloader's own signal.
    m_downloader->deleteLater();
    m_downloader = nullptr;
}

void DocumentInfoClass::onFinished(const QString &id, bool isSuccess, const QString &error, int count, int total)
{
    TLOG_INFO(QStringLiteral("down finish fileid = %1,pageid = %2,issuccess = %3,error = %4,count = %5,total = %6.")
                  .arg(m_fileId, id)
                  .arg(isSuccess ? 1 : 0)
                  .arg(error)
                  .arg(count)
                  .arg(total));
    // A failed attempt with more to come, such as 1 of 3, is not the result yet.
    if (!isSuccess && count < total)
        return;
    dropDownloader();
    for (const DocImageInfo *task : qAsConst(m_pages)) {
        if (task->id() != id)
            continue;
        TLOG_KEY(QStringLiteral("down finish fileid = %1,page = %2 issuccess = %3,error = %4.")
                     .arg(m_fileId)
                     .arg(task->page())
                     .arg(isSuccess ? 1 : 0)
                     .arg(error));
        // The page is compared when the download ends, not when it was requested, so a page
        // fetched ahead and then turned to is reported as the active one. The loop is left right
        // after the signal, since a listener may have cleared m_pages.
        if (task->page() == m_currentPage)
            emit sigDownActivePageResult(m_fileId, isSuccess, task->page(), m_pageCount);
        else
            emit sigDownPageResult(m_fileId, isSuccess, task->page(), m_pageCount);
        return;
    }
}

void DocumentInfoClass::onProgress(const QString &, qlonglong, qlonglong, int, int) { }

void DocumentInfoClass::setActivePage(int page)
{
    if (page < 0)
        return;
    // The old page is lowered before the new one is raised, so choosing the same page again leaves
    // it preferred. A page without a task leaves m_currentPage as it was.
    if (DocImageInfo *previous = pageAt(m_currentPage))
        previous->setPriority(TaskInfoBase::kNormal);
    if (DocImageInfo *next = pageAt(page)) {
        m_currentPage = page;
        next->setPriority(TaskInfoBase::kPreferred);
    }
    TLOG_KEY(QStringLiteral("set current docpage : page = %1,fileId = %2,teacherId = %3.")
                 .arg(page)
                 .arg(m_fileId, m_teacherId));
}
