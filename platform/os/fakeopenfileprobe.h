#pragma once

#include "openfileprobe.h"

#include <QMutex>
#include <QSet>
#include <QStringList>

// Answers yes for the paths a test marks as written; records every question.
// The copy of class videos asks from a thread of its own, hence the lock.
class FakeOpenFileProbe : public OpenFileProbe
{
public:
    void setWritten(const QString &path, bool written)
    {
        QMutexLocker lock(&m_mutex);
        if (written)
            m_written.insert(path);
        else
            m_written.remove(path);
    }
    QStringList asked() const
    {
        QMutexLocker lock(&m_mutex);
        return m_asked;
    }

    bool isOpenForWritingElsewhere(const QString &path) const override
    {
        QMutexLocker lock(&m_mutex);
        m_asked.append(path);
        return m_written.contains(path);
    }

private:
    mutable QMutex m_mutex;
    QSet<QString> m_written;
    mutable QStringList m_asked;
};
