#pragma once

#include "lessonrecorder.h"

#include <QObject>
#include <QPointer>
#include <QString>

class LocalClientWrapper;
class LocalServerWrapper;
class QTimer;

// The client's one controller of the outside recorder program: tells it what
// to capture, starts and stops recording, hears its failure reports and turns
// every failure into one error code, announced once per change.
//
// This (student) build never links to the recorder: every command only logs,
// startRecord answers false and nothing is launched. Given a link (tests do),
// the commands go out as JSON over the local link and a watchdog probes the
// recorder. GUI thread only.
class ZorviOBSController : public LessonRecorder
{
    Q_OBJECT
public:
    // Values of signal_startRecordFailed.
    enum ErrorCode {
        NoError = 0,
        VideoFolderMissing = 1,
        RecorderUnreachable = 3,
        RecorderFailed = 4,
    };
    static constexpr int kLaunchAttempts = 4;
    static constexpr int kStartProbeSec = 2;
    static constexpr int kWatchdogProbeSec = 5;
    static constexpr int kApplicationCode = 2; // the student application

    static ZorviOBSController *instance();

    explicit ZorviOBSController(QObject *parent = nullptr);
    ~ZorviOBSController() override;

    // The link to a recorder owning serverName, not owned; its reports are
    // heard on the server's reply name. A watchdog interval above 0 probes
    // the recorder on a timer. Not used by this build's program.
    void setLink(LocalClientWrapper *link, const QString &serverName, int watchdogIntervalMs = 0);
    // Probe limits in seconds for the start and for the watchdog.
    void setProbeLimits(int startSec, int watchdogSec);
    int errorCode() const { return m_errorCode; }

    void config(const QString &roomID, const QString &videoPath, int desktopID, int x, int y, int width, int height,
                int outputWidth, int outputHeight, int fps, const QString &micId, const QString &speakerId) override;
    void config(const QString &roomID, const QString &videoPath, int winID, int outputWidth, int outputHeight, int fps,
                const QString &micId, const QString &speakerId);
    // True when the start was delivered, is pending, or recording runs.
    bool startRecord() override;
    void stopRecord() override;
    void startOBS();
    void setZorviOBSError(int code);

public slots:
    void onRecvData(const QString &data);
    void onTimeOut();

private:
    void send(const QString &text);
    // What both configuration forms store.
    void storeOutput(const QString &roomID, const QString &videoPath, int outputWidth, int outputHeight, int fps,
                     const QString &micId, const QString &speakerId);
    void sendConfig();
    void teardown();

    LocalClientWrapper *m_link = nullptr;
    QString m_serverName;
    QPointer<LocalServerWrapper> m_linkObject; // hears the recorder's reports
    QTimer *m_watchdog = nullptr;
    int m_startProbeSec = kStartProbeSec;
    int m_watchdogProbeSec = kWatchdogProbeSec;

    QString m_roomID;
    QString m_videoPath;
    int m_winID = 0;
    int m_desktopID = 0;
    int m_x = 0;
    int m_y = 0;
    int m_width = 0;
    int m_height = 0;
    int m_outputWidth = 0;
    int m_outputHeight = 0;
    int m_fps = 0;
    bool m_needReconfig = false;
    bool m_startSent = false;
    bool m_startPending = false;
    bool m_destroying = false;
    QString m_micId;
    QString m_speakerId;
    int m_errorCode = NoError;
    int m_probeFailures = 0; // consecutive failed watchdog probes
};
