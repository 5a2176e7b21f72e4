/*
 * Keeps two ordered lists for one adapter: the commands it received, with their arguments, and its
 * connection events by name. Everything is connected in the constructor, and tests wait for a list
 * to grow or compare it whole.
 */
#pragma once

#include "commandadapteragora.h"

#include <QObject>
#include <QStringList>

// What one adapter emitted, in order; lives on the test's thread, so signals
// from the service's thread reach it queued.
class PeerLog : public QObject
{
    Q_OBJECT
public:
    explicit PeerLog(CommandAdapterAgora *adapter)
    {
        connect(adapter, &CommandAdapterAgora::sigCommandReceived, this,
                [this](uint module, uint action, const QString &payload) {
                    // The payload is filled in last, so a percent sign in it stays as it is.
                    // Command (96, 1) without a payload reads "96,1:".
                    commands << QStringLiteral("%1,%2:%3").arg(module).arg(action).arg(payload);
                });
        // Takes signals of differing signatures, as the slot has no parameters and their arguments
        // are dropped. Only the pointer to the name is kept, so it must be a string literal, which
        // outlives the connection.
        const auto record = [this, adapter](auto signal, const char *name) {
            connect(adapter, signal, this, [this, name] { events << QString::fromLatin1(name); });
        };
        record(&CommandAdapterAgora::sigReconnecting, "reconnecting");
        record(&CommandAdapterAgora::sigReconnected, "reconnected");
        record(&CommandAdapterAgora::sigLoginSuccess, "loginSuccess");
        record(&CommandAdapterAgora::sigLogout, "logout");
        record(&CommandAdapterAgora::sigJoinChannelSuccess, "joined");
        record(&CommandAdapterAgora::sigChannelLeaved, "left");
        record(&CommandAdapterAgora::sigChannelUserJoined, "userJoined");
        record(&CommandAdapterAgora::sigChannelUserLeaved, "userLeft");
        record(&CommandAdapterAgora::sigKicked, "kicked");
        connect(adapter, &CommandAdapterAgora::sigLoginFailed, this, [this] { events << "loginFailed"; });
        connect(adapter, &CommandAdapterAgora::sigLoginTokenRefused, this,
                [this](int ecode) { events << QStringLiteral("tokenRefused %1").arg(ecode); });
        connect(adapter, &CommandAdapterAgora::sigJoinChannelFailed, this,
                [this](const QString &text) { events << QStringLiteral("joinFailed ") + text; });
    }

    QStringList commands; // "module,action:payload"
    QStringList events;
};
