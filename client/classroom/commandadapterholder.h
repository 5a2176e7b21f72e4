#pragma once

#include <functional>
#include <memory>

class CommandAdapterAgora;

// The process's one command adapter, made on first use by the factory the
// program installs at start (it picks the signalling service) and kept until
// exit. Only the program's edge reaches it; everything else is handed the
// adapter.
class CommandAdapterHolder
{
public:
    using Factory = std::function<std::unique_ptr<CommandAdapterAgora>()>;

    static CommandAdapterHolder *instance();

    void setFactory(Factory factory);
    // Null, with an error logged, when no factory was installed.
    CommandAdapterAgora *adapter();

    CommandAdapterHolder();
    ~CommandAdapterHolder();

private:
    Factory m_factory;
    std::unique_ptr<CommandAdapterAgora> m_adapter;
};
