#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Files a test lays out and reads back.

// Writes bytes to path, making its folder first; false when any step fails.
bool writeTestFile(const QString &path, const QByteArray &bytes = QByteArrayLiteral("line\n"));

// Writes an executable shell script running body; false when any step fails.
bool writeTestScript(const QString &path, const QByteArray &body);

// The file's bytes; "<missing>" when it cannot be read, so that a failed
// comparison says why.
QByteArray readTestFile(const QString &path);

// The names in a folder, hidden ones included, in name order.
QStringList testFolderEntries(const QString &folder);

// A disk that is full beyond bytes: files of this process cannot grow past
// that size while the object lives (writes fail short, without a signal).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(quint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    quint64 m_savedSoft = 0;
};
