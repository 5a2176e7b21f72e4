/*
 * Routes commands from the adapter's signal through onCommandReceived to dispatch, which finds the
 * observers by module code in one multi-hash. attach, detach and isAttached ask the observer for
 * that key each time, so its moduleCode() must stay the same while it is attached.
 */
#include "commandsubject.h"

#include "commandadapteragora.h"
#include "commandadapterholder.h"
#include "log/tavrolog.h"

CommandSubject *CommandSubject::instance()
{
    // Built on the first call; the adapter the holder returns then is kept for good, as m_adapter
    // is const.
    static CommandSubject subject(CommandAdapterHolder::instance()->adapter());
    return &subject;
}

CommandSubject::CommandSubject(CommandAdapterAgora *adapter, QObject *parent)
    : QObject(parent)
    , m_adapter(adapter)
{
    if (m_adapter)
        connect(m_adapter, &CommandAdapterAgora::sigCommandReceived, this, &CommandSubject::onCommandReceived);
}

void CommandSubject::attach(CommandObserver *observer)
{
    if (observer)
        m_observers.insert(observer->moduleCode(), observer);
}

void CommandSubject::detach(CommandObserver *observer)
{
    if (observer)
        m_observers.remove(observer->moduleCode(), observer);
}

bool CommandSubject::isAttached(CommandObserver *observer) const
{
    return observer && m_observers.contains(observer->moduleCode(), observer);
}

void CommandSubject::resetAdapterCallback()
{
    if (m_adapter)
        m_adapter->resetCallback();
}

void CommandSubject::onCommandReceived(uint moduleCode, uint actionCode, const QString &payload)
{
    dispatch(moduleCode, actionCode, payload);
}

bool CommandSubject::dispatch(quint32 moduleCode, quint32 actionCode, const QString &payload)
{
    if (!m_observers.contains(moduleCode)) {
        TLOG_ERROR(QStringLiteral("not contains %1").arg(moduleCode));
        return false;
    }
    // A copy: an observer may detach others, or itself, while it handles.
    const QList<CommandObserver *> observers = m_observers.values(moduleCode);
    for (CommandObserver *observer : observers) {
        // One detached meanwhile may be gone already; it is never called.
        if (!m_observers.contains(moduleCode, observer))
            continue;
        if (observer->handle(actionCode, payload))
            return true;
    }
    // Observers are filed for the module, but none took the command; unlike a module with no
    // observers, this is not logged.
    return false;
}
