#include "lessonrecorderstandin.h"

#include "log/tavrolog.h"

void LessonRecorderStandIn::config(const QString &roomID, const QString &videoPath, int desktopID, int x, int y,
                                   int width, int height, int outputWidth, int outputHeight, int fps,
                                   const QString &micId, const QString &speakerId)
{
    TLOG_INFO(QStringLiteral("no recorder in this build; config not sent: room %1, folder %2, screen %3, "
                             "region %4,%5 %6x%7, output %8x%9 at %10 fps, microphone %11, speaker %12")
                  .arg(roomID, videoPath)
                  .arg(desktopID)
                  .arg(x)
                  .arg(y)
                  .arg(width)
                  .arg(height)
                  .arg(outputWidth)
                  .arg(outputHeight)
                  .arg(fps)
                  .arg(micId, speakerId));
}

bool LessonRecorderStandIn::startRecord()
{
    TLOG_INFO(QStringLiteral("no recorder in this build; recording not started"));
    return false;
}

void LessonRecorderStandIn::stopRecord()
{
    TLOG_INFO(QStringLiteral("no recorder in this build; nothing to stop"));
}
