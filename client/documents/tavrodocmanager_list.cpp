// The teacher's document library: the list of uploaded documents and
// folders, and uploads.
#include "http/serviceconfig.h"
#include "http/tavrohttp.h"
#include "log/tavrolog.h"
#include "session/sessioninfo.h"
#include "tavrodocmanager.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <exception>

namespace {
// Limits the list request only; the upload passes -1 in the same argument place.
constexpr int kListTimeoutMs = 15000;
// An upload's file that cannot be read never leaves the client.
constexpr int kUnreadableFile = -1;
} // namespace

// For anyone but the teacher this returns without a request, and no signal follows, so a caller
// must not wait for one. Otherwise the answer comes later through slotOnGetQueryDocumentsList.
void TavroDocManager::getQueryDocument(int pageSize, int currentPage, const QString &parentId)
{
    if (!isTeacher())
        return;
    TLOG_INFO(QStringLiteral("get document query."));
    nyHttpParams params;
    params.addText(QStringLiteral("userId"), userId())
        .addText(QStringLiteral("pageSize"), QString::number(pageSize))
        .addText(QStringLiteral("currentPage"), QString::number(currentPage))
        .addText(QStringLiteral("folderName"), QString())
        .addText(QStringLiteral("type"), QString())
        .addText(QStringLiteral("parentId"), parentId)
        .addText(QStringLiteral("search"), QStringLiteral("3"));
    nyReply *reply
        = m_serviceClient->postJson(ServiceConfig::imageUrl(QStringLiteral("findFileList")), params, kListTimeoutMs, 0);
    connect(reply, &nyReply::finished, this, &TavroDocManager::slotOnGetQueryDocumentsList);
    // Deletion is deferred to the event loop, so the reply is still alive while the slot connected
    // to the same signal runs.
    connect(reply, &nyReply::finished, reply, &QObject::deleteLater);
}

// Turns the reply into list entries and ends in sigDocumentList whether the request failed, the
// data was unusable or the reading threw, so a waiting view gets its answer. A failed request is
// logged and goes out with an empty list.
void TavroDocManager::slotOnGetQueryDocumentsList(bool isSuccess, int errCode, const QString &errString,
                                                  const QJsonDocument &response)
{
    QList<TavroDocListInfo> docs;
    try {
        if (!isSuccess) {
            TLOG_ERROR(
                QStringLiteral("query documentList error : errorcode = %1,str = %2.").arg(errCode).arg(errString));
        } else {
            const QJsonObject data = response.object();
            // A reply that holds no JSON object also gives an empty one here. It is reported as a
            // failure even though the request itself succeeded, and no sigDocumentNum is sent.
            if (data.isEmpty()) {
                emit sigDocumentList(false, errString, docs);
                return;
            }
            const QJsonArray list = data.value(QStringLiteral("list")).toArray();
            TavroDocListInfo::appendAll(list, &docs);
            // The totals go out before the entries, so a directly connected listener knows them
            // when the list arrives. A missing "list" does not stop this: it reads as an empty
            // array and the result stays a success.
            emit sigDocumentNum(jsonIntOr(data.value(QStringLiteral("total")), 0),
                                jsonIntOr(data.value(QStringLiteral("page")), 0));
            TLOG_INFO(QStringLiteral("document list size = %1.").arg(list.size()));
        }
    } catch (const std::exception &error) {
        // An exhausted allocation while reading: what was read goes out.
        const QString text = QString::fromLocal8Bit(error.what());
        TLOG_ERROR(QStringLiteral("query document list error:%1.").arg(text));
        emit sigDocumentList(false, text, docs);
        return;
    }
    emit sigDocumentList(isSuccess, errString, docs);
}

// Works like the query slot but emits no sigDocumentNum, since a bare array carries no totals. An
// empty array stays a success with no entries, where the query slot reports empty data as a
// failure.
void TavroDocManager::slotOnGetDocumentsList(bool isSuccess, int errCode, const QString &errString,
                                             const QJsonDocument &response)
{
    QList<TavroDocListInfo> docs;
    try {
        if (isSuccess)
            TavroDocListInfo::appendAll(response.array(), &docs);
        else
            TLOG_ERROR(QStringLiteral("get documentList error : errorcode = %1,str = %2.").arg(errCode).arg(errString));
    } catch (const std::exception &error) {
        const QString text = QString::fromLocal8Bit(error.what());
        TLOG_ERROR(QStringLiteral("get document list error:%1.").arg(text));
        emit sigDocumentList(false, text, docs);
        return;
    }
    emit sigDocumentList(isSuccess, errString, docs);
}

void TavroDocManager::uploadDocument(const QString &filePath)
{
    const QFileInfo file(filePath);
    TLOG_INFO(QStringLiteral("upload document fileName=%1").arg(file.fileName()));
    // A folder or a missing path fails isFile, so neither gets as far as a request.
    if (!file.isFile() || !file.isReadable()) {
        // Reported after the caller returns, as a sent upload's result is.
        const QString error = QStringLiteral("Cannot read %1.").arg(file.fileName());
        TLOG_ERROR(error);
        // The text is captured by value because the local is gone when the queued call runs.
        // Passing this as the context drops the call if the manager is destroyed first.
        QMetaObject::invokeMethod(
            this, [this, error] { emit sigUploadFinished(false, kUnreadableFile, error, QJsonDocument()); },
            Qt::QueuedConnection);
        return;
    }
    nyHttpParams params;
    params.addText(QStringLiteral("userId"), userId()).addFile(QStringLiteral("file"), filePath);
    nyReply *reply = m_serviceClient->postMultipart(ServiceConfig::imageUrl(QStringLiteral("uploadClassFileNewHtml")),
                                                    params, -1, 0);
    // Signals are joined to signals, so progress and result reach the listeners unchanged and the
    // manager keeps no state for an upload.
    connect(reply, &nyReply::uploadProgress, this, &TavroDocManager::sigUploadProgress);
    connect(reply, &nyReply::finished, this, &TavroDocManager::sigUploadFinished);
    connect(reply, &nyReply::finished, reply, &QObject::deleteLater);
}
