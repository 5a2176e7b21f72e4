#pragma once

#include "videorecorded.h"

#include <QObject>
#include <QProcess>
#include <QStringList>

#include <functional>

class VideoMergeProcess;

// Owns the folder the recorder writes a recording's segments into: prepares
// and empties it, keeps the recorded time across rooms in a small file there,
// and joins the segments into one MP4 with ffmpeg. Each merge request ends in
// exactly one sigStopVideoMerage. GUI thread only.
class VideoRecordedManager : public QObject
{
    Q_OBJECT
public:
    static constexpr int kRenameAttempts = 20;
    static constexpr int kRenameWaitMs = 1000;

    // The signed-in user's segment folder, ffmpeg from the settings.
    static VideoRecordedManager *instance();

    // An empty segment folder is the signed-in user's (looked up per call); an
    // empty ffmpeg is the settings' "Record"/"ffmpeg", else the search path's.
    explicit VideoRecordedManager(const QString &segmentFolder = QString(), const QString &ffmpeg = QString(),
                                  QObject *parent = nullptr);
    ~VideoRecordedManager() override;

    // The segment folder, ending in "/".
    QString tempPath() const;
    // Empties the folder unless the segments are kept; true when it exists after.
    bool prepareRecordFolder(bool keepSegments);
    void removeAllTempVideo();
    qint64 readRecordTime() const;
    void writeRecordTime(qint64 seconds);
    // The segments in merge order (oldest first), renamed without "@"; empty,
    // with sigStopVideoMerage emitted, on failure.
    QStringList getVideoFilesList();
    // Writes the concat list of the names; returns its path.
    QString saveFilesToLoacl(const QStringList &names);
    void stopVideoRecorde(const QString &outputPath);

    // Waits between two rename attempts; by default with events processed.
    using Wait = std::function<void(int ms)>;
    void setRenameWait(Wait wait) { m_renameWait = std::move(wait); }

signals:
    void sigStopVideoMerage(bool result, VideoRecorded::errorstatus error);
    void sigStartVideoMerge();
    void sigProgressVideoMerage(int progress);

private slots:
    void onStarted();
    void onReadyRead(const QString &data);
    void onFinished(int exitCode, QProcess::ExitStatus status);
    void onStateChanged(QProcess::ProcessState state);
    void onErrorOccurred(QProcess::ProcessError error);

private:
    QStringList listSegments() const;
    bool renameSegment(const QString &name);

    const QString m_segmentFolder;
    VideoMergeProcess *m_process;
    Wait m_renameWait;
};
