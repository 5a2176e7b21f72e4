/*
 * Stands in for a dumper without touching signals or files: each call overwrites the recorded
 * arguments, even when m_answer is set to false to play a refusal.
 */
#pragma once

#include "crashdumper.h"

#include <QStringList>

// Records what it was asked to arm.
class FakeCrashDumper : public CrashDumper
{
public:
    bool setDumpPath(const QString &folder, const QString &prefix, bool withMemoryMap) override
    {
        m_folder = folder;
        m_prefix = prefix;
        m_withMemoryMap = withMemoryMap;
        ++m_calls;
        return m_answer;
    }

    bool m_answer = true;
    int m_calls = 0;
    QString m_folder;
    QString m_prefix;
    bool m_withMemoryMap = false;
};
