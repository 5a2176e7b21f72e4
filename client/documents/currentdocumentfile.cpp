/*
 * Converts the stored document state to and from JSON text and builds the path of its file,
 * without opening that file itself. The functions read and text spell the same four keys, so a key
 * renamed in one must be renamed in the other.
 */
#include "currentdocumentfile.h"

#include "http/tavrohttp.h"
#include "session/apppaths.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace CurrentDocumentFile {

QString path(const QString &dataDir, const QString &userId, const QString &roomId)
{
    const QString room = userRoomDir(dataDir, userId, roomId);
    // Passes an empty folder on as an empty path; appending to it would give a path starting at
    // the file system root.
    return room.isEmpty() ? QString() : room + QStringLiteral("/document/files/currentFile.json");
}

std::optional<StoredDocumentState> read(const QByteArray &text, QString *parseError)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        // Valid JSON such as [1] parses without an error, so errorString would not explain the
        // refusal and a text of its own is used.
        if (parseError)
            *parseError
                = error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    // Checks presence alone: an empty fileId is a valid state and is kept.
    if (!object.contains(QStringLiteral("fileId")) || !object.contains(QStringLiteral("teacherId")))
        return std::nullopt;
    StoredDocumentState state;
    state.fileId = object.value(QStringLiteral("fileId")).toString();
    state.teacherId = object.value(QStringLiteral("teacherId")).toString();
    state.currentPage = jsonIntOr(object.value(QStringLiteral("currentPage")), 0);
    state.mainPage = jsonIntOr(object.value(QStringLiteral("mainPage")), 0);
    return state;
}

QString text(const StoredDocumentState &state)
{
    // QJsonObject keeps its keys sorted, so the order of these entries does not set their order in
    // the file.
    const QJsonObject object {
        {QStringLiteral("fileId"), state.fileId},
        {QStringLiteral("currentPage"), state.currentPage},
        {QStringLiteral("teacherId"), state.teacherId},
        {QStringLiteral("mainPage"), state.mainPage},
    };
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

} // namespace CurrentDocumentFile
