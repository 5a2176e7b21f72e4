#pragma once

#include "robotpenlibrary.h"

#include <QByteArray>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A scripted tablet for tests: the library and its device manager in one. It
// answers with the values of its script, records every call, and calls the
// registered handler from a thread of its own with the reports and events a
// test pushes, in push order.
class FakeRobotPenLibrary : public RobotPenLibrary, public RobotDeviceManager
{
public:
    struct Script
    {
        int deviceCount = 1;
        bool connectionStatus = false;
        int openResult = 0;
        int width = 2000;
        int height = 1000;
        quint32 deviceId = 0x12345678;
    };

    FakeRobotPenLibrary();
    ~FakeRobotPenLibrary() override;
    FakeRobotPenLibrary(const FakeRobotPenLibrary &) = delete;
    FakeRobotPenLibrary &operator=(const FakeRobotPenLibrary &) = delete;

    // A report in the library's layout.
    static QByteArray report(int x, int y, int pressure);

    void setScript(const Script &script);
    // A report of exactly these bytes, its length the array's size.
    void pushReport(const QByteArray &bytes);
    // Reports that reach the handler in one burst, as a tablet sends them.
    void pushReports(const QList<QByteArray> &reports);
    void pushDeviceChanged(int status, int detail = 0);
    void pushDeviceMode(int mode);
    // Runs a task on the fake's thread, in turn with the pushed events.
    void post(std::function<void()> task);
    // Waits until every pushed event has been handled; false on time-out.
    bool waitIdle(int timeoutMs = 10000);

    // Calls as "name" or "name argument", oldest first.
    QStringList calls() const;
    void clearCalls();
    // Adds a line of the test's own among the calls.
    void note(const QString &line);
    // Off, nothing is recorded (for benchmarks).
    void setRecording(bool on);
    IRobotEventHandler *handler() const;
    int handlerKind() const;

    // RobotPenLibrary
    RobotDeviceManager *GetInstance() override;
    void DestroyInstance() override;

    // RobotDeviceManager
    void registerEventHandler(int kind, IRobotEventHandler *handler) override;
    int connectOpen() override;
    bool connectionStatus() override;
    void setting(int value) override;
    int deviceCount() override;
    void deviceInfo(int index, RobotDeviceInfo &info) override;
    void selectDevice(quint32 deviceId) override;
    void firstSwitch(int value) override;
    int tabletWidth() override;
    int tabletHeight() override;
    void secondSwitch(int value) override;

private:
    struct Event
    {
        enum Kind { Report, DeviceChanged, DeviceMode, Task } kind = Report;
        int first = 0;
        int second = 0;
        QByteArray bytes;
        std::function<void()> task;
    };

    void push(Event event);
    static Event reportEvent(const QByteArray &bytes);
    // Records the call and answers with the script at that moment.
    Script record(const QString &line);
    void run();
    void deliver(const Event &event);

    mutable std::mutex m_mutex; // everything below but the thread
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::vector<Event> m_events;
    bool m_delivering = false;
    bool m_stop = false;
    Script m_script;
    QStringList m_calls;
    bool m_recording = true;
    IRobotEventHandler *m_handler = nullptr;
    int m_handlerKind = 0;
    // Held while a callback runs, so that DestroyInstance can wait it out.
    std::mutex m_callbackMutex;
    std::thread m_thread;
};
