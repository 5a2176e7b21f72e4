#pragma once

#include <QString>

// Where a document's page images lie on disk and where they are fetched.
namespace DocumentPaths {

constexpr int kMaxFileIdLength = 128;

// A file id names a folder, so only ASCII letters, digits, "_", "-" and "."
// pass, at most kMaxFileIdLength of them, and never "." or ".." alone.
bool isSafeFileId(const QString &fileId);

// "<data folder>/document/<fileId>/images/"; only for a safe file id.
QString pageFolder(const QString &fileId);
// "n.jpg" for the page index n - 1 (indexes count from 0, names from 1).
QString pageFileName(int page);
// The owner account up to its first "@".
QString ownerPart(const QString &teacherId);
// "<base>/docImages/<owner>/<fileId>/<name>" under the reply's image base, or
// under the document service when the reply names none. Owner and file id are
// percent-encoded as path segments.
QString pageUrl(const QString &imageBase, const QString &teacherId, const QString &fileId, const QString &fileName);

} // namespace DocumentPaths
