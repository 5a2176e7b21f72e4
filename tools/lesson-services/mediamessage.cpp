#include "mediamessage.h"

#include "relaymessage.h"

#include <QtEndian>

#include <cmath>

MediaRequest::Reading MediaRequest::read(const QString &text, MediaRequest *request, QString *error)
{
    RelayMessage message;
    if (!RelayMessage::read(text, &message, error))
        return UnknownOp;
    MediaRequest read;
    bool ok = true;
    const QString op = message.op();
    if (op == QLatin1String("join")) {
        read.op = Join;
        ok = message.text(QStringLiteral("channel"), &read.channel) && !read.channel.isEmpty()
            && read.channel.size() <= 128 && message.uint32(QStringLiteral("uid"), &read.uid) && read.uid != 0
            && message.text(QStringLiteral("token"), &read.token);
    } else if (op == QLatin1String("leave")) {
        read.op = Leave;
    } else if (op == QLatin1String("renewToken")) {
        read.op = RenewToken;
        ok = message.text(QStringLiteral("token"), &read.token);
    } else if (op == QLatin1String("ping")) {
        read.op = Ping;
        read.t = message.value(QStringLiteral("t"));
        ok = read.t.isDouble() && std::isfinite(read.t.toDouble());
    } else {
        *error = QStringLiteral("unknown op \"%1\"").arg(op.left(128));
        return UnknownOp;
    }
    request->op = read.op;
    if (!ok) {
        *error = QStringLiteral("\"%1\" lacks a member or has one of the wrong type").arg(op);
        return BadMembers;
    }
    *request = read;
    return Valid;
}

MediaFrame::Kind MediaFrame::read(const QByteArray &message, MediaFrame *frame)
{
    if (message.size() < kHeaderBytes)
        return Invalid;
    const uchar *bytes = reinterpret_cast<const uchar *>(message.constData());
    MediaFrame read;
    read.uid = qFromLittleEndian<quint32>(bytes);
    read.width = qFromLittleEndian<quint16>(bytes + 4);
    read.height = qFromLittleEndian<quint16>(bytes + 6);
    read.captureMs = qFromLittleEndian<quint64>(bytes + 8);
    const qint64 payload = message.size() - kHeaderBytes;
    Kind kind = Invalid;
    if (read.width == 0 && read.height == 0) {
        kind = payload == kAudioBytes ? Audio : Invalid;
    } else if (read.width > 0 && read.height > 0 && read.width % 2 == 0 && read.height % 2 == 0
               && read.width <= kMaxWidth && read.height <= kMaxHeight) {
        kind = payload == qint64(read.width) * read.height * 3 / 2 ? Video : Invalid;
    }
    if (kind != Invalid)
        *frame = read;
    return kind;
}

QByteArray MediaFrame::encode(const QByteArray &payload) const
{
    QByteArray message(kHeaderBytes, Qt::Uninitialized);
    uchar *bytes = reinterpret_cast<uchar *>(message.data());
    qToLittleEndian<quint32>(uid, bytes);
    qToLittleEndian<quint16>(width, bytes + 4);
    qToLittleEndian<quint16>(height, bytes + 6);
    qToLittleEndian<quint64>(captureMs, bytes + 8);
    return message + payload;
}

void MediaFrame::setUid(QByteArray *message, quint32 uid)
{
    if (message->size() >= kHeaderBytes)
        qToLittleEndian<quint32>(uid, reinterpret_cast<uchar *>(message->data()));
}
