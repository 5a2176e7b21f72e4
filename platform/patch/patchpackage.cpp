#include "patchpackage.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>

#include <openssl/evp.h>

#include <cstring>

namespace patch {

const QByteArray kMagic = QByteArray("ORBIPKG\x01", 8);

namespace {

constexpr qint64 kHeaderBytes = 16;

const char *const kKindNames[] = {"keep", "new", "changed", "removed", "link", "dir"};

QString kindName(Entry::Kind kind)
{
    return QString::fromLatin1(kKindNames[kind]);
}

bool kindFromName(const QString &name, Entry::Kind *kind)
{
    for (int i = 0; i < int(std::size(kKindNames)); ++i) {
        if (name == QLatin1String(kKindNames[i])) {
            *kind = Entry::Kind(i);
            return true;
        }
    }
    return false;
}

bool isHexDigest(const QByteArray &text)
{
    if (text.size() != 64)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// An integer member that JSON carries exactly (doubles hold 53 bits).
bool integerMember(const QJsonObject &object, const char *key, qint64 *value)
{
    const QJsonValue member = object.value(QLatin1String(key));
    if (!member.isDouble())
        return false;
    const double number = member.toDouble();
    if (number < 0 || number > double(1ll << 53) || number != double(qint64(number)))
        return false;
    *value = qint64(number);
    return true;
}

// A relative path of plain segments.
QString pathFault(const QString &path)
{
    if (path.isEmpty())
        return QStringLiteral("empty path");
    if (path.size() > 4096)
        return QStringLiteral("path too long");
    if (path.startsWith(QLatin1Char('/')))
        return QStringLiteral("absolute path");
    if (path.contains(QLatin1Char('\\')) || path.contains(QChar(0)))
        return QStringLiteral("backslash or NUL in the path");
    for (const QString &segment : path.split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return QStringLiteral("path segment \"%1\"").arg(segment);
    }
    return QString();
}

// Whether a link at path with this text leads to a place inside the tree.
bool linkStaysInside(const QString &path, const QString &target)
{
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')) || target.contains(QChar(0)))
        return false;
    QStringList place = path.split(QLatin1Char('/'));
    place.removeLast();
    for (const QString &segment : target.split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment == QLatin1String("."))
            continue;
        if (segment == QLatin1String("..")) {
            if (place.isEmpty())
                return false;
            place.removeLast();
        } else {
            place.append(segment);
        }
    }
    return true;
}

QString parentOf(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

} // namespace

QByteArray manifestJson(const QList<Entry> &entries)
{
    QJsonArray array;
    for (const Entry &entry : entries) {
        QJsonObject object {{"path", entry.path}, {"kind", kindName(entry.kind)}};
        if (entry.isFile() || entry.kind == Entry::Directory)
            object.insert("mode", qint64(entry.mode));
        if (entry.isFile()) {
            object.insert("sha256", QString::fromLatin1(entry.sha256));
            object.insert("length", entry.length);
        }
        if (entry.hasPayload()) {
            object.insert("offset", entry.offset);
            object.insert("size", entry.size);
        }
        if (entry.kind == Entry::Link)
            object.insert("target", entry.target);
        array.append(object);
    }
    return QJsonDocument(QJsonObject {{"format", 1}, {"entries", array}}).toJson(QJsonDocument::Compact);
}

bool parseManifest(const QByteArray &json, QList<Entry> *entries, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        *error = QStringLiteral("the manifest is not a JSON object");
        return false;
    }
    const QJsonObject top = document.object();
    if (top.value("format").toInt() != 1 || !top.value("entries").isArray()) {
        *error = QStringLiteral("the manifest is not of format 1");
        return false;
    }
    QList<Entry> result;
    const QJsonArray array = top.value("entries").toArray();
    for (int i = 0; i < array.size(); ++i) {
        const QJsonObject object = array.at(i).toObject();
        Entry entry;
        entry.path = object.value("path").toString();
        const QString name = entry.path.isEmpty() ? QStringLiteral("#%1").arg(i) : entry.path;
        if (!kindFromName(object.value("kind").toString(), &entry.kind)) {
            *error = QStringLiteral("entry %1: unknown kind").arg(name);
            return false;
        }
        qint64 number = 0;
        if (entry.isFile() || entry.kind == Entry::Directory) {
            if (!integerMember(object, "mode", &number) || number > 07777) {
                *error = QStringLiteral("entry %1: bad mode").arg(name);
                return false;
            }
            entry.mode = quint32(number);
        }
        if (entry.isFile()) {
            entry.sha256 = object.value("sha256").toString().toLatin1();
            if (!integerMember(object, "length", &entry.length)) {
                *error = QStringLiteral("entry %1: bad length").arg(name);
                return false;
            }
        }
        if (entry.hasPayload()
            && (!integerMember(object, "offset", &entry.offset) || !integerMember(object, "size", &entry.size))) {
            *error = QStringLiteral("entry %1: bad payload range").arg(name);
            return false;
        }
        if (entry.kind == Entry::Link)
            entry.target = object.value("target").toString();
        result.append(entry);
    }
    *entries = result;
    return true;
}

QString checkEntries(const QList<Entry> &entries, qint64 payloadSize)
{
    QHash<QString, Entry::Kind> kinds;
    for (const Entry &entry : entries) {
        const QString fault = pathFault(entry.path);
        if (!fault.isEmpty())
            return QStringLiteral("entry \"%1\": %2").arg(entry.path, fault);
        if (kinds.contains(entry.path))
            return QStringLiteral("entry \"%1\": given twice").arg(entry.path);
        kinds.insert(entry.path, entry.kind);
        if (entry.isFile() && (!isHexDigest(entry.sha256) || entry.length > kMaxFileBytes))
            return QStringLiteral("entry \"%1\": bad digest or length").arg(entry.path);
        if (entry.hasPayload() && (entry.offset > payloadSize || entry.size > payloadSize - entry.offset))
            return QStringLiteral("entry \"%1\": payload outside the package").arg(entry.path);
        if (entry.kind == Entry::Link && !linkStaysInside(entry.path, entry.target))
            return QStringLiteral("entry \"%1\": link leaves the tree").arg(entry.path);
    }
    // Nothing may lie below a file or a link: writing there would follow the link.
    for (const Entry &entry : entries) {
        if (entry.kind == Entry::Removed)
            continue;
        for (QString parent = parentOf(entry.path); !parent.isEmpty(); parent = parentOf(parent)) {
            const auto found = kinds.constFind(parent);
            if (found != kinds.constEnd() && *found != Entry::Directory && *found != Entry::Removed)
                return QStringLiteral("entry \"%1\": lies below a file or a link").arg(entry.path);
        }
    }
    return QString();
}

PackageFile::PackageFile() = default;

PackageFile::~PackageFile()
{
    delete m_file;
}

bool PackageFile::open(const QString &path, QString *error, ExitCode *code)
{
    m_file = new QFile(path);
    if (!m_file->open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the package %1").arg(path);
        *code = IoFailed;
        return false;
    }
    m_size = m_file->size();
    m_data = m_size > 0 ? reinterpret_cast<const char *>(m_file->map(0, m_size)) : nullptr;
    if (m_size > 0 && !m_data) {
        *error = QStringLiteral("cannot map the package %1").arg(path);
        *code = IoFailed;
        return false;
    }
    return parse(error, code);
}

bool PackageFile::openBytes(const QByteArray &bytes, QString *error, ExitCode *code)
{
    m_data = bytes.constData();
    m_size = bytes.size();
    return parse(error, code);
}

bool PackageFile::parse(QString *error, ExitCode *code)
{
    *code = PackageRefused;
    if (m_size < kHeaderBytes || memcmp(m_data, kMagic.constData(), size_t(kMagic.size())) != 0) {
        *error = QStringLiteral("not a package");
        return false;
    }
    quint64 manifestBytes = 0;
    for (int i = 7; i >= 0; --i)
        manifestBytes = (manifestBytes << 8) | uchar(m_data[8 + i]);
    if (manifestBytes > quint64(kMaxManifestBytes) || qint64(manifestBytes) > m_size - kHeaderBytes) {
        *error = QStringLiteral("the manifest does not fit the package");
        return false;
    }
    m_payloadStart = kHeaderBytes + qint64(manifestBytes);
    if (!parseManifest(QByteArray::fromRawData(m_data + kHeaderBytes, int(manifestBytes)), &m_entries, error))
        return false;
    *error = checkEntries(m_entries, m_size - m_payloadStart);
    return error->isEmpty();
}

struct Sha256::Context
{
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256()
    : m_context(new Context)
{
    EVP_DigestInit_ex(m_context->md, EVP_sha256(), nullptr);
}

Sha256::~Sha256()
{
    delete m_context;
}

void Sha256::update(const char *data, qint64 size)
{
    EVP_DigestUpdate(m_context->md, data, size_t(size));
}

QByteArray Sha256::hex()
{
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context->md, digest, &length);
    return QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex();
}

QByteArray sha256Hex(const char *data, qint64 size)
{
    Sha256 hash;
    hash.update(data, size);
    return hash.hex();
}

QByteArray sha256Hex(const QByteArray &bytes)
{
    return sha256Hex(bytes.constData(), bytes.size());
}

QByteArray fileSha256Hex(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    Sha256 hash;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(buffer.data(), buffer.size());
        if (got < 0)
            return QByteArray();
        if (got == 0)
            return hash.hex();
        hash.update(buffer.constData(), got);
    }
}

} // namespace patch
