#pragma once

#include <QJsonValue>
#include <QString>

// One message a client sends to the signalling relay.
struct SignallingRequest
{
    enum Op { Login, Logout, Join, Leave, Send };
    enum Reading { Valid, BadMembers, UnknownOp };

    Op op = Login;
    QString account; // login
    QString token; // login
    // login, optional: the client's name for this run of its log-in, kept
    // across its reconnections; empty when the client names none.
    QString session;
    QString channel; // join, leave, send
    QJsonValue id; // send: a text or a number, echoed back
    QString text; // send

    // Valid; BadMembers when the op is known (and set) but a member is
    // missing or wrong; UnknownOp otherwise. error says why.
    static Reading read(const QString &message, SignallingRequest *request, QString *error);
};
