#pragma once

#include "keepawake.h"

#include <QStringList>

// Records the requests; answers what the test set.
class FakeKeepAwake : public KeepAwake
{
public:
    KeepAwakeResult keepAwake(const QString &appName, const QString &reason) override
    {
        m_requests << appName + QLatin1Char('|') + reason;
        return m_answer;
    }

    KeepAwakeResult m_answer;
    QStringList m_requests;
};
