/*
 * Builds the adapter lazily: the first adapter() call that finds a factory runs it, and later
 * calls return the same object, which the holder goes on owning.
 */
#include "commandadapterholder.h"

#include "commandadapteragora.h"
#include "log/tavrolog.h"

CommandAdapterHolder *CommandAdapterHolder::instance()
{
    static CommandAdapterHolder holder;
    return &holder;
}

CommandAdapterHolder::CommandAdapterHolder() = default;
CommandAdapterHolder::~CommandAdapterHolder() = default;

void CommandAdapterHolder::setFactory(Factory factory)
{
    // A factory set once the adapter exists is stored but not run.
    m_factory = std::move(factory);
}

CommandAdapterAgora *CommandAdapterHolder::adapter()
{
    if (!m_adapter) {
        if (!m_factory) {
            TLOG_ERROR(QStringLiteral("no signalling service installed"));
            return nullptr;
        }
        m_adapter = m_factory();
    }
    return m_adapter.get();
}
