#pragma once

#include <QLoggingCategory>

// What the services did, one line per request, relay session and dropped
// link, for a person finding out why a lesson failed.
Q_DECLARE_LOGGING_CATEGORY(lcServices)
