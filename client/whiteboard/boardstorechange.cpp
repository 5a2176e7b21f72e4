#include "boardstorechange.h"

#include <QDataStream>

namespace {

constexpr quint8 kRecordVersion = 1;
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_5_15;

} // namespace

QByteArray BoardStoreChange::toRecord() const
{
    QByteArray record;
    QDataStream out(&record, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    out << kRecordVersion << isAdd << roomId << type << fileId << pageNum << ids << content;
    return record;
}

bool BoardStoreChange::fromRecord(const QByteArray &record, quint64 seq, BoardStoreChange &change, QString &why)
{
    QDataStream in(record);
    in.setVersion(kStreamVersion);
    quint8 version = 0;
    in >> version;
    if (in.status() != QDataStream::Ok || version != kRecordVersion) {
        why = QStringLiteral("not a board change of a known form");
        return false;
    }
    BoardStoreChange read;
    read.seq = seq;
    in >> read.isAdd >> read.roomId >> read.type >> read.fileId >> read.pageNum >> read.ids >> read.content;
    if (in.status() != QDataStream::Ok || !in.atEnd()) {
        why = QStringLiteral("a board change cut short or run on");
        return false;
    }
    const bool namesShapes = !read.ids.isEmpty() && !read.ids.contains(QString());
    const bool isWhole = read.isAdd ? read.ids.size() == 1 && !read.content.isEmpty() : read.content.isEmpty();
    if (read.roomId.isEmpty() || read.fileId.isEmpty()
        || (read.type != QLatin1String("0") && read.type != QLatin1String("1")) || !namesShapes || !isWhole) {
        why = QStringLiteral("a board change that names no board or shape");
        return false;
    }
    change = std::move(read);
    return true;
}
