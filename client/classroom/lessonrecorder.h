#pragma once

#include <QObject>
#include <QString>

// The recorder of a lesson as the classroom drives it: configured for a
// screen region and started once the lesson is joined, stopped when it is
// left. The recording subsystem implements it; the program hands it in.
class LessonRecorder : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void config(const QString &roomID, const QString &videoPath, int desktopID, int x, int y, int width,
                        int height, int outputWidth, int outputHeight, int fps, const QString &micId,
                        const QString &speakerId)
        = 0;
    // True when the recorder was asked to start.
    virtual bool startRecord() = 0;
    virtual void stopRecord() = 0;

signals:
    void signal_startRecordFailed(int errorCode);
};
