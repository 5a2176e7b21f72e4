#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The teacher's last document state, kept per user and room so that a class
// window opened again shows what the class was on.
struct StoredDocumentState
{
    QString fileId; // empty: the blank main panel was shown
    QString teacherId;
    int currentPage = 0; // "currentPage"; 0 when absent
    int mainPage = 0; // "mainPage"; 0 when absent
};

namespace CurrentDocumentFile {

// "<room folder>/document/files/currentFile.json"; empty when the room id is
// empty (there is no room folder then).
QString path(const QString &dataDir, const QString &userId, const QString &roomId);

// The state when text is a JSON object with "fileId" and "teacherId";
// nothing otherwise. parseError gets the parser's text for text that is not
// an object, and stays empty for an object that lacks a key.
std::optional<StoredDocumentState> read(const QByteArray &text, QString *parseError);

// The file's text: fileId, currentPage, teacherId and mainPage, indented.
QString text(const StoredDocumentState &state);

} // namespace CurrentDocumentFile
