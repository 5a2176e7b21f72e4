// What the document model reads from outside, from any bytes: a peer's
// document state, the teacher's "currentFile.json" and the document list.
// Never a crash; what is read is what the text says.
#include "currentdocumentfile.h"
#include "fuzzclient.h"
#include "tavrodoclistinfo.h"
#include "tavrodocmanager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void checkDocumentState(const QByteArray &bytes)
{
    QString fileId;
    QString teacherId;
    int page = 7;
    if (!TavroDocManager::analysisCommands(QString::fromUtf8(bytes), fileId, teacherId, page))
        return;
    const QJsonObject state = QJsonDocument::fromJson(QString::fromUtf8(bytes).toUtf8()).object();
    if (fileId != state.value("fileId").toString() || teacherId != state.value("teacherId").toString())
        std::abort();
    if (fileId == "MAINPANEL" || fileId == "MINIPANEL")
        std::abort();
}

void checkCurrentFile(const QByteArray &bytes)
{
    QString error;
    const std::optional<StoredDocumentState> state = CurrentDocumentFile::read(bytes, &error);
    if (!state)
        return;
    // What is written back reads as the same state.
    const std::optional<StoredDocumentState> again
        = CurrentDocumentFile::read(CurrentDocumentFile::text(*state).toUtf8(), &error);
    if (!again || again->fileId != state->fileId || again->teacherId != state->teacherId
        || again->currentPage != state->currentPage || again->mainPage != state->mainPage)
        std::abort();
}

void checkList(const QJsonDocument &document)
{
    const QJsonArray list = document.isArray() ? document.array() : document.object().value("list").toArray();
    QList<TavroDocListInfo> docs;
    TavroDocListInfo::appendAll(list, &docs);
    if (docs.size() != list.size())
        std::abort();
    for (int i = 0; i < docs.size(); ++i) {
        const QJsonObject item = list.at(i).toObject();
        if (!item.contains("fileType") && docs.at(i).fileType != 1)
            std::abort();
        if (docs.at(i).fileName != item.value("file_name").toString())
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Rejected states are logged: into a folder of this run's own.
    prepareFuzzClient("fuzz_documentmodel");
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    checkDocumentState(bytes);
    checkCurrentFile(bytes);
    checkList(QJsonDocument::fromJson(bytes));
    return 0;
}
