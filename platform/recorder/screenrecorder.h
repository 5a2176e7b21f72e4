#pragma once

#include <QObject>
#include <QString>

class LocalClientWrapper;
class LocalServerWrapper;
class QProcess;

// The recorder program's work: owns the recorder's server name, takes the
// client's "config", "start" and "stop", and records the configured screen
// region (or window) of the X display with the ffmpeg program, one segment
// file per start. A failed recording is reported to the client as
// "recordFailed". Sound is not recorded.
class ScreenRecorder : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QString serverName;
        QString ffmpeg = QStringLiteral("ffmpeg");
        // ffmpeg's moving test picture in place of the screen.
        bool testSource = false;
        // How long a stop waits for ffmpeg's first frame, and then for ffmpeg
        // to finish the segment, before it counts ffmpeg as stuck: a busy
        // machine can hold a first frame up for more than ten seconds.
        int stuckAfterMs = 60000;
    };

    explicit ScreenRecorder(const Options &options, QObject *parent = nullptr);
    ~ScreenRecorder() override;

    bool listen();

private:
    void onCommand(const QString &text);
    void configure(const QString &text);
    void startSegment();
    // Lets ffmpeg finish the segment file; blocks until it has. A segment
    // that does not play (no frame, no end) is removed and reported.
    void stopSegment();
    void reportFailure(const QString &reason);
    // Reads ffmpeg's progress lines: whether a frame is in the segment yet.
    void readProgress();
    QStringList captureArguments() const;

    const Options m_options;
    LocalServerWrapper *m_server;
    LocalClientWrapper *m_reports;
    QProcess *m_ffmpeg = nullptr;
    QString m_segmentFile;
    bool m_stopping = false;
    bool m_segmentHasFrames = false;
    int m_segments = 0;

    QString m_videoPath;
    int m_winID = 0;
    int m_x = 0;
    int m_y = 0;
    int m_width = 0;
    int m_height = 0;
    int m_outputWidth = 0;
    int m_outputHeight = 0;
    int m_fps = 0;
};
