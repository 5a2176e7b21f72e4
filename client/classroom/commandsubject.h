#pragma once

#include "commandobserver.h"

#include <QMultiHash>
#include <QObject>

class CommandAdapterAgora;

// Hands each command the peer sent to the observers attached for its module,
// most recently attached first, until one takes it. GUI thread only.
class CommandSubject : public QObject
{
    Q_OBJECT
public:
    // The process's one subject, bound to the program's adapter; for the edge only.
    static CommandSubject *instance();

    // Receives the adapter's commands (queued onto this object's thread); the
    // adapter may be null, and is not owned.
    explicit CommandSubject(CommandAdapterAgora *adapter, QObject *parent = nullptr);

    // Attaching twice files the observer twice.
    void attach(CommandObserver *observer);
    // Removes every entry of the observer; a stranger changes nothing.
    void detach(CommandObserver *observer);
    bool isAttached(CommandObserver *observer) const;

    CommandAdapterAgora *adapter() const { return m_adapter; }
    // Registers the adapter with its service again, after every login.
    void resetAdapterCallback();

    // Offers the command; true when an observer took it.
    bool dispatch(quint32 moduleCode, quint32 actionCode, const QString &payload);

public slots:
    void onCommandReceived(uint moduleCode, uint actionCode, const QString &payload);

private:
    CommandAdapterAgora *const m_adapter;
    QMultiHash<quint32, CommandObserver *> m_observers; // not owned
};
