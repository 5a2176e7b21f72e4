#pragma once

#include <QObject>

// The application-wide event filter installed at start-up: a hook where
// every event passes; as it stands it lets all of them through unchanged.
class AppFilter : public QObject
{
public:
    using QObject::QObject;
};
