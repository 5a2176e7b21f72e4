/*
 * Turns one client text into a checked SignallingRequest. The op decides which members are
 * required, and they are gathered in a local request that reaches the caller whole only when all
 * are right.
 */
#include "signallingrequest.h"

#include "relaymessage.h"

#include <cmath>

namespace {

// In UTF-16 units, not bytes. The token and the text are not limited here.
constexpr int kMaxName = 128;

bool readName(const RelayMessage &message, const QString &member, QString *value)
{
    return message.text(member, value) && !value->isEmpty() && value->size() <= kMaxName;
}

} // namespace

SignallingRequest::Reading SignallingRequest::read(const QString &text, SignallingRequest *request, QString *error)
{
    RelayMessage message;
    if (!RelayMessage::read(text, &message, error))
        return UnknownOp;
    SignallingRequest read;
    bool ok = true;
    const QString op = message.op();
    // Nearly every message is a command: its op is looked for first.
    if (op == QLatin1String("send")) {
        read.op = Send;
        read.id = message.value(QStringLiteral("id"));
        // The id is echoed back, so only a short text or a finite number will do.
        const bool idOk = (read.id.isString() && read.id.toString().size() <= kMaxName)
            || (read.id.isDouble() && std::isfinite(read.id.toDouble()));
        ok = readName(message, QStringLiteral("channel"), &read.channel) && idOk
            && message.text(QStringLiteral("text"), &read.text);
    } else if (op == QLatin1String("login")) {
        read.op = Login;
        ok = readName(message, QStringLiteral("account"), &read.account)
            && message.text(QStringLiteral("token"), &read.token);
        // Leaving the session out is fine, but an empty one is refused.
        if (ok && !message.value(QStringLiteral("session")).isUndefined())
            ok = readName(message, QStringLiteral("session"), &read.session);
    } else if (op == QLatin1String("logout")) {
        read.op = Logout;
    } else if (op == QLatin1String("join") || op == QLatin1String("leave")) {
        read.op = op == QLatin1String("join") ? Join : Leave;
        ok = readName(message, QStringLiteral("channel"), &read.channel);
    } else {
        *error = QStringLiteral("unknown op \"%1\"").arg(op.left(kMaxName));
        return UnknownOp;
    }
    // Set even on failure, since the relay picks its refusal by op.
    request->op = read.op;
    if (!ok) {
        *error = QStringLiteral("\"%1\" lacks a member or has one of the wrong type").arg(op);
        // Lets a "sendError" name the send it refuses, for example one that lacks its channel.
        request->id = read.id;
        return BadMembers;
    }
    *request = read;
    return Valid;
}
