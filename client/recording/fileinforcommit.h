#pragma once

#include "fileinforrecord.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class CopyFileThread;
class OpenFileProbe;
class QTimer;
class RequestCourseState;
class TavroHttp;

// Registers recorded class videos with the admin service before they may be
// uploaded. At construction it moves the videos that arrived in the working
// folder into the video folder (CopyFileThread) and queues what the video
// folder holds, room by room; addRoomFiles queues a room's videos at the end
// of its class. Each tick handles one record: the last video of a room whose
// class state is unknown first asks the class status; a video still written
// by another process is looked at again after a longer pause; one of 102400
// bytes or less is deleted unregistered; any other is registered and then
// announced with sigStartCommitFile. Registrations and status queries share
// a budget of five failures per video; when only failed videos are left,
// sigRetry asks for restartTasks.
class FileInforCommit : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kSmallestVideoBytes = 102400; // this or less is deleted unregistered
    static constexpr int kEndOfClassWaitRounds = 6;

    struct Options
    {
        QString workDir; // where class videos arrive; empty: the current folder
        QString videoDir; // ending with "/"; empty: the user's video folder
        // Tells a video that another process still writes; null: only the
        // rename probe does. Must outlive this object.
        const OpenFileProbe *probe = nullptr;
        int tickMs = 1000;
        int busyRetryMs = 10000; // the pause before a written video is looked at again
    };

    explicit FileInforCommit(const Options &options, QObject *parent = nullptr);
    ~FileInforCommit() override;

    // Queues the room's videos of the video folder not queued yet. classOver:
    // the class has ended, so its last video needs no status query; waitFirst:
    // give the writer a few ticks before the first look.
    void addRoomFiles(const QString &roomId, bool classOver, bool waitFirst);
    // Every queued video is registered or deleted as too small.
    bool isAllFinished() const;
    // Gives failed videos a new budget and goes on; nothing while one is handled.
    void restartTasks();

    const std::vector<std::unique_ptr<FileInforRecord>> &records() const { return m_records; }

public slots:
    void slotTimeout();
    void slotCourseState(bool bSuccess, const QString &courseID, int state);
    void copyFileFinished();

signals:
    // Registered; the upload queue may take it.
    void sigStartCommitFile(const QString &roomID, const QString &fileName, const QString &dirPath, qint64 fileSize);
    // Only failed videos are left.
    void sigRetry();

private:
    FileInforRecord *currentRecord() const;
    void handle(int index);
    void requestCourseState(FileInforRecord *record);
    void commitFileInfor(FileInforRecord *record);
    void commiteFileInforResult(bool bSuccess);
    void deleteSmallVideo(FileInforRecord *record);
    // Ends the handling of the current record; the next tick comes after delayMs.
    void rest(int delayMs);
    // Class video names in the folder, oldest first or by name.
    QStringList listVideos(const QString &folder, bool byName, const QString &filter) const;

    const Options m_options;
    std::vector<std::unique_ptr<FileInforRecord>> m_records;
    QTimer *m_infoTimer;
    RequestCourseState *m_courseState = nullptr;
    bool m_running = false;
    bool m_awaitingState = false;
    int m_currentIndex = -1;
    TavroHttp *m_http;
    std::unique_ptr<CopyFileThread> m_copyThread;
};
