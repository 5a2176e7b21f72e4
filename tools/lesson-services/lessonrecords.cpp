/*
 * Turns a lesson server's records into one compact JSON file and back. Reading is all or nothing:
 * a single fault text is shared by the readers of the nested objects, the first fault stops the
 * loops, and the caller then gets empty records instead of half a file. Writing builds the same
 * members that reading asks for, so a key or range changed on one side must change on the other.
 * Since the members read are all required, a file without one of them is refused.
 */
#include "lessonrecords.h"

#include "jsonfields.h"
#include "storednames.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// Far more than the tokens of many lessons: a bigger file is not ours.
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
// Times are milliseconds since 1970, up to the year 9999.
constexpr qint64 kLatestMs = 253402300799999LL;

// The caller may pass no error text. The result is false in either case, so a failing step can
// return this call directly.
bool recordsFault(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

// The same words serve writing and the check in readToken, so a changed word makes files already
// written unreadable.
QString kindName(TokenStore::Kind kind)
{
    return kind == TokenStore::Media ? QStringLiteral("media") : QStringLiteral("signalling");
}

// Reads on after a fault, where the numbers come back as 0 and the flags as false. The caller sees
// the shared fault and discards the record with the rest.
ClassRecord readClass(JsonFields &fields)
{
    ClassRecord record;
    record.status = int(fields.number(QStringLiteral("status"), 0, 2));
    record.realStartMs = fields.number(QStringLiteral("realStartMs"), 0, kLatestMs);
    record.realEndMs = fields.number(QStringLiteral("realEndMs"), 0, kLatestMs);
    record.teacherCheckedIn = fields.flag(QStringLiteral("teacherCheckedIn"));
    record.studentCheckedIn = fields.flag(QStringLiteral("studentCheckedIn"));
    return record;
}

QJsonObject classJson(const ClassRecord &record)
{
    return QJsonObject {{QStringLiteral("status"), record.status},
                        {QStringLiteral("realStartMs"), record.realStartMs},
                        {QStringLiteral("realEndMs"), record.realEndMs},
                        {QStringLiteral("teacherCheckedIn"), record.teacherCheckedIn},
                        {QStringLiteral("studentCheckedIn"), record.studentCheckedIn}};
}

// Fills hash and token even when a member fails; they count only when this returns true. The hash
// must be in lower case, as it is the key under which the token is kept.
bool readToken(JsonFields &fields, QByteArray *hash, TokenStore::Token *token)
{
    const QString hashText = fields.text(QStringLiteral("hash"));
    static const QRegularExpression sha256Hex(QStringLiteral("^[0-9a-f]{64}$"));
    if (fields.ok() && !sha256Hex.match(hashText).hasMatch())
        fields.fail(QStringLiteral("hash"), QStringLiteral("64 hexadecimal digits"));
    const QString kind = fields.text(QStringLiteral("kind"));
    if (fields.ok() && kind != kindName(TokenStore::Media) && kind != kindName(TokenStore::Signalling))
        fields.fail(QStringLiteral("kind"), QStringLiteral("\"media\" or \"signalling\""));
    // A kind that is neither word ends up as Signalling here, but the fault is set by then, so the
    // false result keeps the token out of the records.
    token->kind = kind == kindName(TokenStore::Media) ? TokenStore::Media : TokenStore::Signalling;
    token->account = fields.text(QStringLiteral("account"));
    token->channel = fields.text(QStringLiteral("channel"));
    token->uid = quint32(fields.number(QStringLiteral("uid"), 0, 0xffffffffLL));
    token->expiresMs = fields.number(QStringLiteral("expiresMs"), 0, kLatestMs);
    *hash = hashText.toLatin1();
    return fields.ok();
}

// A map of names to uids; false, with the fault, for anything else.
bool readUids(const QJsonValue &value, const QString &what, QHash<QString, quint32> *uids, QString *fault)
{
    // An absent member is no object either, so it gives this fault and not an empty map.
    if (!value.isObject()) {
        *fault = QStringLiteral("\"%1\" must be an object").arg(what);
        return false;
    }
    const QJsonObject object = value.toObject();
    JsonFields fields(object, what, fault);
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // Uids start at 1, so an entry of 0 is a fault. The upper bound is the largest 32-bit
        // value, 4294967295, which makes the cast lossless.
        const quint32 uid = quint32(fields.number(it.key(), 1, 0xffffffffLL));
        if (!fields.ok())
            return false;
        uids->insert(it.key(), uid);
    }
    return true;
}

// The uids are widened to qint64 because QJsonValue takes signed numbers; as an int, a uid above
// 2147483647 would turn negative and fail the range check on the next read.
QJsonObject uidsJson(const QHash<QString, quint32> &uids)
{
    QJsonObject object;
    for (auto it = uids.constBegin(); it != uids.constEnd(); ++it)
        object.insert(it.key(), qint64(it.value()));
    return object;
}

} // namespace

LessonRecords::LessonRecords(const QString &path)
    : m_path(path)
{ }

bool LessonRecords::read(Records *records, QString *error) const
{
    *records = Records();
    QFile file(m_path);
    // A first run has no file yet, which is a success. The caller can tell it by startMs being 0,
    // since a startMs read from a file is at least 1.
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return recordsFault(error, QStringLiteral("%1 cannot be read: %2").arg(m_path, file.errorString()));
    // The size is tested before anything is loaded, and the read below is bounded as well, so a
    // file growing in between cannot bring in more than the limit.
    if (file.size() > kMaxFileBytes)
        return recordsFault(error, QStringLiteral("%1 is larger than %2 bytes").arg(m_path).arg(kMaxFileBytes));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.read(kMaxFileBytes), &parseError);
    if (!document.isObject())
        return recordsFault(error, QStringLiteral("%1 is not a JSON object: %2").arg(m_path, parseError.errorString()));
    const QJsonObject root = document.object();

    // Kept apart from error, which may be null, while JsonFields needs a text to write to and to
    // test. Empty means no fault so far.
    QString fault;
    JsonFields top(root, QStringLiteral("records"), &fault);
    records->startMs = top.number(QStringLiteral("startMs"), 1, kLatestMs);
    const QJsonValue classes = root.value(QStringLiteral("classes"));
    const QJsonValue tokens = root.value(QStringLiteral("tokens"));
    if (fault.isEmpty() && !classes.isObject())
        fault = QStringLiteral("\"classes\" must be an object");
    if (fault.isEmpty() && !tokens.isArray())
        fault = QStringLiteral("\"tokens\" must be an array");
    const QJsonObject classObject = classes.toObject();
    // The loop condition tests the fault after each class, so a bad one ends the loop. The name is
    // cut to 64 characters in the message to keep the reason short.
    for (auto it = classObject.constBegin(); fault.isEmpty() && it != classObject.constEnd(); ++it) {
        if (!isPlainName(it.key()) || !it.value().isObject()) {
            fault = QStringLiteral("class \"%1\" must be a plain room name with an object").arg(it.key().left(64));
            break;
        }
        JsonFields fields(it.value().toObject(), QStringLiteral("class %1").arg(it.key()), &fault);
        records->classes.insert(it.key(), readClass(fields));
    }
    if (fault.isEmpty())
        readUids(root.value(QStringLiteral("rtcUids")), QStringLiteral("rtcUids"), &records->rtcUids, &fault);
    if (fault.isEmpty())
        readUids(root.value(QStringLiteral("signallingUids")), QStringLiteral("signallingUids"),
                 &records->signallingUids, &fault);
    const QJsonArray tokenArray = tokens.toArray();
    // Tokens have no name in the file, so a fault gives their position, counted from 0: the second
    // entry is "token 1".
    for (int i = 0; fault.isEmpty() && i < tokenArray.size(); ++i) {
        if (!tokenArray.at(i).isObject()) {
            fault = QStringLiteral("token %1 must be an object").arg(i);
            break;
        }
        JsonFields fields(tokenArray.at(i).toObject(), QStringLiteral("token %1").arg(i), &fault);
        QByteArray hash;
        TokenStore::Token token;
        // Two entries with the same hash leave one token, the later one.
        if (readToken(fields, &hash, &token))
            records->tokens.insert(hash, token);
    }
    // Classes and uids read before the fault are in the records by now; clearing them keeps a
    // caller from going on with a part of the lesson.
    if (!fault.isEmpty()) {
        *records = Records();
        return recordsFault(error, QStringLiteral("%1 does not read: %2").arg(m_path, fault));
    }
    return true;
}

// Expects a startMs of at least 1: read refuses a file that holds 0.
bool LessonRecords::write(const Records &records, qint64 nowMs, QString *error) const
{
    QJsonObject classes;
    for (auto it = records.classes.constBegin(); it != records.classes.constEnd(); ++it)
        classes.insert(it.key(), classJson(it.value()));
    QJsonArray tokens;
    for (auto it = records.tokens.constBegin(); it != records.tokens.constEnd(); ++it) {
        const TokenStore::Token &token = it.value();
        // A token ending exactly now counts as expired: with nowMs 5000, one of 5000 is left out
        // and one of 5001 is kept. The records passed in are not changed.
        if (token.expiresMs <= nowMs)
            continue;
        tokens.append(QJsonObject {{QStringLiteral("hash"), QString::fromLatin1(it.key())},
                                   {QStringLiteral("kind"), kindName(token.kind)},
                                   {QStringLiteral("account"), token.account},
                                   {QStringLiteral("channel"), token.channel},
                                   {QStringLiteral("uid"), qint64(token.uid)},
                                   {QStringLiteral("expiresMs"), token.expiresMs}});
    }
    const QByteArray content
        = QJsonDocument(QJsonObject {{QStringLiteral("startMs"), records.startMs},
                                     {QStringLiteral("classes"), classes},
                                     {QStringLiteral("rtcUids"), uidsJson(records.rtcUids)},
                                     {QStringLiteral("signallingUids"), uidsJson(records.signallingUids)},
                                     {QStringLiteral("tokens"), tokens}})
              .toJson(QJsonDocument::Compact);
    QString reason;
    if (!saveWholeFile(m_path, content, &reason))
        return recordsFault(error, reason);
    return true;
}
