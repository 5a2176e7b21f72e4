#pragma once

#include "lessonrecorder.h"

// Stands in while this build has no recorder: logs each call, sends nothing
// and answers false.
class LessonRecorderStandIn : public LessonRecorder
{
    Q_OBJECT
public:
    using LessonRecorder::LessonRecorder;

    void config(const QString &roomID, const QString &videoPath, int desktopID, int x, int y, int width, int height,
                int outputWidth, int outputHeight, int fps, const QString &micId, const QString &speakerId) override;
    bool startRecord() override;
    void stopRecord() override;
};
