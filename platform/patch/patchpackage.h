#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class QFile;

// The directory patch package (packageformat.md): its manifest, the checks a
// package must pass before anything is written, and reading it from a file.
namespace patch {

struct Entry
{
    enum Kind { Keep, New, Changed, Removed, Link, Directory };

    QString path;
    Kind kind = Keep;
    quint32 mode = 0644;
    QByteArray sha256; // hex, files only
    qint64 length = 0; // files only
    qint64 offset = 0; // new and changed
    qint64 size = 0;
    QString target; // links

    bool isFile() const { return kind == Keep || kind == New || kind == Changed; }
    bool hasPayload() const { return kind == New || kind == Changed; }
};

enum ExitCode { Done = 0, WrongArguments = 1, PackageRefused = 2, DigestMismatch = 3, IoFailed = 4 };

constexpr qint64 kMaxManifestBytes = 64ll << 20;
constexpr qint64 kMaxFileBytes = 1ll << 40;
// A file's payload is one zstd frame per block of this many bytes.
constexpr qint64 kBlockBytes = 8ll << 20;
extern const QByteArray kMagic;

QByteArray manifestJson(const QList<Entry> &entries);
// The entries of a manifest; false with a reason when it is not one.
bool parseManifest(const QByteArray &json, QList<Entry> *entries, QString *error);
// Every rule of the format, for a payload of payloadSize bytes; empty when
// the entries pass, else the reason, naming the entry.
QString checkEntries(const QList<Entry> &entries, qint64 payloadSize);

// A package opened for reading: header and manifest read and checked. The
// file is mapped, not read, so that a large payload costs no memory copy.
class PackageFile
{
public:
    PackageFile();
    ~PackageFile();
    PackageFile(const PackageFile &) = delete;
    PackageFile &operator=(const PackageFile &) = delete;

    // False with a reason (naming the entry at fault) when the package must
    // be refused; code then says why.
    bool open(const QString &path, QString *error, ExitCode *code);
    // The same for a package held in memory (which must outlive this object).
    bool openBytes(const QByteArray &bytes, QString *error, ExitCode *code);
    const QList<Entry> &entries() const { return m_entries; }
    // The compressed bytes of a payload entry (checked to lie in the file).
    const char *payload(const Entry &entry) const { return m_data + m_payloadStart + entry.offset; }

private:
    bool parse(QString *error, ExitCode *code);

    QFile *m_file = nullptr;
    const char *m_data = nullptr;
    qint64 m_size = 0;
    qint64 m_payloadStart = 0;
    QList<Entry> m_entries;
};

// SHA-256 fed piece by piece.
class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;
    void update(const char *data, qint64 size);
    // The digest in lower-case hex; the hash is used up.
    QByteArray hex();

private:
    struct Context;
    Context *m_context;
};

// SHA-256 in lower-case hex.
QByteArray sha256Hex(const QByteArray &bytes);
QByteArray sha256Hex(const char *data, qint64 size);
// Of a file's contents; empty when it cannot be read.
QByteArray fileSha256Hex(const QString &path);

} // namespace patch
