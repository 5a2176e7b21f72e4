#pragma once

#include "convertstatus.h"
#include "documenttimings.h"
#include "taskpoolmanager.h"

#include <QJsonDocument>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>

class DocImageInfo;
class DownloadFactory;
class TavroFileDownloaderHttp;
class TavroHttp;
class nyHttpApi;
class nyReply;

// One courseware document at the document service: polls its conversion
// state, builds its page list once every page is converted, measures the
// page images and downloads single pages on request. Each step is reported
// by a signal; the store relays them.
class DocumentInfoClass : public QObject
{
    Q_OBJECT
public:
    DocumentInfoClass(const QString &fileId, const QString &teacherId, int page, DownloadFactory *factory,
                      const DocumentTimings &timings, QObject *parent = nullptr);
    ~DocumentInfoClass() override;

    void start();
    // Stops polling and downloading for good; reports nothing afterwards.
    void stop();
    void checkDocConvertInfo();
    // Fetches the page image again, also when its file exists; a request for
    // another page cancels the running one, which then reports nothing.
    void downDocPage(int page);
    void setActivePage(int page);

    QString fileId() const { return m_fileId; }
    QString teacherId() const { return m_teacherId; }
    int pageCount() const { return m_pageCount; }
    int currentPage() const { return m_currentPage; }
    ConvertStatus convertStatus() const { return m_convertStatus; }
    QSize imageSize() const { return m_imageSize; }
    // Pages built so far: 0 until the document is converted.
    int builtPages() const { return int(m_pages.size()); }
    // Empty outside 0 .. builtPages() - 1.
    QString pagePath(int index) const;
    QString pageUrl(int index) const;
    bool setPageUrl(int index, const QString &url);

signals:
    void sigConvertDocStatus(const QString &fileId, ConvertStatus status, const QString &error, int total, int page);
    // A page other than the current one has been fetched or has failed.
    void sigDownPageResult(const QString &fileId, bool isSuccess, int page, int total);
    void sigDownActivePageResult(const QString &fileId, bool isSuccess, int page, int total);

private slots:
    void onCheckDocConvertInfo(bool isSuccess, int errCode, const QString &errString, const QJsonDocument &response);
    void onRequestImageSize(bool isSuccess, int errCode, const QString &errString, const QJsonDocument &response);
    void onFinished(const QString &id, bool isSuccess, const QString &error, int count, int total);
    void onProgress(const QString &id, qlonglong bytesReceived, qlonglong bytesTotal, int count, int total);

private:
    using ReplySlot = void (DocumentInfoClass::*)(bool, int, const QString &, const QJsonDocument &);
    void whenAnswered(nyReply *reply, ReplySlot slot);
    void schedulePoll();
    void buildPages(int converted, const QString &imageBase);
    void dropDownloader();
    void fail(const QString &error, int total, int page);
    DocImageInfo *pageAt(int index) const;

    const QString m_fileId;
    const QString m_teacherId;
    DownloadFactory *const m_factory;
    const DocumentTimings m_timings;
    int m_pageCount = 0;
    int m_currentPage;
    ConvertStatus m_convertStatus = ConvertWaiting;
    TaskPoolManager m_pool;
    QList<DocImageInfo *> m_pages; // owned
    TavroHttp *m_signedApi; // a child
    nyHttpApi *m_plainApi; // a child
    bool m_isStop = false;
    TavroFileDownloaderHttp *m_downloader = nullptr; // no parent; deleted deferred
    QSize m_imageSize {0, 0};
};
