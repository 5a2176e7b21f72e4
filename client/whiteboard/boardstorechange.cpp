#include "boardstorechange.h"

#include <QDataStream>

namespace {

// 1: written before records named their account and kept their refusals.
constexpr quint8 kFirstRecordVersion = 1;
constexpr quint8 kRecordVersion = 2;
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_5_15;

} // namespace

QByteArray BoardStoreChange::toRecord(const QString &userId) const
{
    QByteArray record;
    QDataStream out(&record, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    out << kRecordVersion << userId << isAdd << roomId << type << fileId << pageNum << ids << content
        << refusals.sinceMs << refusals.httpStatus << refusals.errCode << refusals.starts;
    return record;
}

bool BoardStoreChange::fromRecord(const QByteArray &record, quint64 seq, BoardStoreChange &change, QString &userId,
                                  QString &why)
{
    QDataStream in(record);
    in.setVersion(kStreamVersion);
    quint8 version = 0;
    in >> version;
    if (in.status() != QDataStream::Ok || (version != kFirstRecordVersion && version != kRecordVersion)) {
        why = QStringLiteral("not a board change of a known form");
        return false;
    }
    BoardStoreChange read;
    read.seq = seq;
    QString readUserId;
    if (version != kFirstRecordVersion)
        in >> readUserId;
    in >> read.isAdd >> read.roomId >> read.type >> read.fileId >> read.pageNum >> read.ids >> read.content;
    Refusals &refusals = read.refusals;
    if (version != kFirstRecordVersion)
        in >> refusals.sinceMs >> refusals.httpStatus >> refusals.errCode >> refusals.starts;
    if (in.status() != QDataStream::Ok || !in.atEnd()) {
        why = QStringLiteral("a board change cut short or run on");
        return false;
    }
    const bool namesShapes = !read.ids.isEmpty() && !read.ids.contains(QString());
    const bool isWhole = read.isAdd ? read.ids.size() == 1 && !read.content.isEmpty() : read.content.isEmpty();
    if (read.roomId.isEmpty() || read.fileId.isEmpty()
        || (read.type != QLatin1String("0") && read.type != QLatin1String("1")) || !namesShapes || !isWhole
        || (version != kFirstRecordVersion && readUserId.isEmpty())) {
        why = QStringLiteral("a board change that names no account, board or shape");
        return false;
    }
    if (refusals.starts < 0 || (refusals.starts > 0 && refusals.sinceMs <= 0)) {
        why = QStringLiteral("a board change refused in %1 starts since %2").arg(refusals.starts).arg(refusals.sinceMs);
        return false;
    }
    change = std::move(read);
    userId = readUserId;
    return true;
}
