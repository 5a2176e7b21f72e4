#pragma once

#include <QObject>
#include <QVector>

class QTimer;
class TavroHttp;

// The display names of rooms, for the titles of the upload reminder rows:
// asks the admin service for one room at a time, on a timer, and keeps what
// it answered. Each room takes at most two answers; a request that gets no
// answer in time counts as one.
class GetStudentByClassID : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTickMs = 1000;
    static constexpr int kRequestTimeoutMs = 10000;
    static constexpr int kAttempts = 2;

    explicit GetStudentByClassID(QObject *parent = nullptr);

    // The room's names once known: "无听课学生" (a code with "-") or "未知"
    // when the service had none. "" while not known; an unknown code is
    // queued for asking.
    QString studentName(const QString &classCode);

    void setTickMs(int tickMs);
    void setRequestTimeoutMs(int timeoutMs) { m_requestTimeoutMs = timeoutMs; }

public slots:
    void slotTimeout();

signals:
    void sigGetRoomID(const QString &roomID, const QString &studentName);

private:
    struct RoomNameEntry
    {
        QString classCode;
        QString names;
        bool resolved = false;
        bool waiting = false;
        int attemptsLeft = kAttempts;
    };

    void onAnswer(int index, bool isSuccess, const QJsonDocument &data);

    QVector<RoomNameEntry> m_rooms;
    int m_lastAsked = 0;
    TavroHttp *m_http;
    QTimer *m_timer;
    int m_requestTimeoutMs = kRequestTimeoutMs;
};
