#pragma once

#include <QStringList>

#include <functional>

// What the action wrote through the client's log writer, each line as
// "[level]<Function> #text" (time stamp and source line dropped). The writer
// must be running; its data folder should be the test's own.
QStringList loggedLines(const std::function<void()> &action);
