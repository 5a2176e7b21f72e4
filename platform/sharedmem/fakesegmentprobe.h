#pragma once

#include "segmentprobe.h"

#include <QStringList>

// Answers the state the test set and records the keys asked about.
class FakeSegmentProbe : public SegmentProbe
{
public:
    SegmentState stateOf(const QString &key) override
    {
        m_keys << key;
        return m_state;
    }

    SegmentState m_state = SegmentState::Absent;
    QStringList m_keys;
};
