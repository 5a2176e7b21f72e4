#pragma once

#include "convertstatus.h"
#include "documenttimings.h"
#include "threadsafequeue.h"

#include <QObject>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class DocumentInfoClass;
class DownloadFactory;

// The store of the document open in the classroom: at most one active
// document, the front of its queue, whose conversion state, page list and
// page downloads it reports. Every operation that reads or changes the
// active document holds the queue's lock while it calls into the document,
// and never while it calls out: what the document reports during such an
// operation reaches the listeners once the lock is released, before the
// operation returns, so a listener may call the store again.
class DocumentInfoManager : public QObject, private ThreadSafeQueue<DocumentInfoClass *>
{
    Q_OBJECT
public:
    explicit DocumentInfoManager(DownloadFactory *factory, QObject *parent = nullptr);
    ~DocumentInfoManager() override;

    void setTimings(const DocumentTimings &timings) { m_timings = timings; }

    // Makes the document active (or only turns to the page when it is
    // already). A request made while the store announces a new document runs
    // once that announcement is over; the latest such request wins.
    void setActiveDoc(const QString &fileId, const QString &teacherId, int page);
    // Stops the active document and answers its file id; empty when none.
    QString clearActiveDoc();

    // The page operations act on the active document when page >= 0 and
    // fileId is empty or the active one.
    void setActiveDocPage(int page, const QString &fileId);
    void downDocPage(int page, const QString &fileId);
    QString getDocPagePath(int page, const QString &fileId);
    QString getDocPageUrl(int page, const QString &fileId);
    bool setDocPageUrl(int page, const QString &url, const QString &fileId);

    bool isActiveDocFileId(const QString &fileId);
    bool isNullActiveDoc();
    QString activeDocFileId();
    int activeDocPage(); // -1 without an active document
    int activeDocPageCount();
    QSize activeDocImageSize();
    ConvertStatus activeDocConvertStatus();

signals:
    void sigConvertDocStatus(const QString &fileId, ConvertStatus status, const QString &error, int total, int page);
    void sigDownPageResult(const QString &fileId, bool isSuccess, int page, int total);
    void sigDownActivePageResult(const QString &fileId, bool isSuccess, int page, int total);
    void sigChangeActiveDoc(const QString &old_fileId, const QString &new_fileId);

private:
    struct OpenRequest
    {
        QString fileId;
        QString teacherId;
        int page;
    };

    // Runs fn with the active document (or null) under the lock; what the
    // document reports meanwhile is relayed after the lock is released.
    template<typename Fn> auto withActive(Fn fn);
    // The same for the page operations: fn runs only when the test passes,
    // otherwise the answer is fallback.
    template<typename Result, typename Fn>
    Result withActivePage(int page, const QString &fileId, Result fallback, Fn fn);
    void relay(std::function<void()> emission);
    void flushRelayed();
    void connectDocument(DocumentInfoClass *document);
    void openDocument(const OpenRequest &request);

    DownloadFactory *const m_factory;
    DocumentTimings m_timings;
    int m_callDepth = 0; // store operations running on the stack
    std::vector<std::function<void()>> m_relayed;
    bool m_announcing = false; // emitting sigChangeActiveDoc for a new document
    std::optional<OpenRequest> m_pendingOpen;
};
