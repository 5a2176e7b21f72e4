#pragma once

#include <QObject>

#include <memory>

namespace runner {

// One task of an updater run, picked by the action: main holds it in a
// std::shared_ptr, because a runner hands itself to its downloaders and
// upgraders as a weak delegate.
class MainRunner : public QObject, public std::enable_shared_from_this<MainRunner>
{
    Q_OBJECT
public:
    // A new runner for the action, or null for an action no runner serves.
    static MainRunner *create(const QString &action);

    // false: main logs it and does not run.
    virtual bool initialize() = 0;
    // Returns after the application's event loop has ended.
    virtual int run() = 0;
};

} // namespace runner
