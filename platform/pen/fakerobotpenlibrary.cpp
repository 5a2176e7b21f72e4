#include "fakerobotpenlibrary.h"

#include <QtEndian>

#include <chrono>

FakeRobotPenLibrary::FakeRobotPenLibrary()
    : m_thread([this] { run(); })
{ }

FakeRobotPenLibrary::~FakeRobotPenLibrary()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

QByteArray FakeRobotPenLibrary::report(int x, int y, int pressure)
{
    QByteArray bytes(kRobotReportBytes, char(0x80));
    qToLittleEndian<quint16>(quint16(x), bytes.data() + 1);
    qToLittleEndian<quint16>(quint16(y), bytes.data() + 3);
    qToLittleEndian<quint16>(quint16(pressure), bytes.data() + 5);
    return bytes;
}

void FakeRobotPenLibrary::setScript(const Script &script)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_script = script;
}

FakeRobotPenLibrary::Event FakeRobotPenLibrary::reportEvent(const QByteArray &bytes)
{
    Event event;
    event.bytes = bytes;
    return event;
}

void FakeRobotPenLibrary::pushReport(const QByteArray &bytes)
{
    push(reportEvent(bytes));
}

void FakeRobotPenLibrary::pushReports(const QList<QByteArray> &reports)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const QByteArray &bytes : reports)
            m_events.push_back(reportEvent(bytes));
    }
    m_wake.notify_one();
}

void FakeRobotPenLibrary::pushDeviceChanged(int status, int detail)
{
    Event event;
    event.kind = Event::DeviceChanged;
    event.first = status;
    event.second = detail;
    push(std::move(event));
}

void FakeRobotPenLibrary::pushDeviceMode(int mode)
{
    Event event;
    event.kind = Event::DeviceMode;
    event.first = mode;
    push(std::move(event));
}

void FakeRobotPenLibrary::post(std::function<void()> task)
{
    Event event;
    event.kind = Event::Task;
    event.task = std::move(task);
    push(std::move(event));
}

void FakeRobotPenLibrary::push(Event event)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(std::move(event));
    }
    m_wake.notify_one();
}

bool FakeRobotPenLibrary::waitIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return m_events.empty() && !m_delivering; });
}

void FakeRobotPenLibrary::run()
{
    std::vector<Event> batch;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (true) {
        m_wake.wait(lock, [this] { return m_stop || !m_events.empty(); });
        if (m_stop)
            return;
        batch.swap(m_events);
        m_delivering = true;
        lock.unlock();
        for (const Event &event : batch)
            deliver(event);
        batch.clear();
        lock.lock();
        m_delivering = false;
        if (m_events.empty())
            m_idle.notify_all();
    }
}

void FakeRobotPenLibrary::deliver(const Event &event)
{
    if (event.kind == Event::Task) {
        event.task();
        return;
    }
    std::lock_guard<std::mutex> callback(m_callbackMutex);
    IRobotEventHandler *handler = this->handler();
    if (!handler)
        return;
    switch (event.kind) {
    case Event::Report:
        handler->onOriginalPacket(reinterpret_cast<const unsigned char *>(event.bytes.constData()), event.bytes.size());
        break;
    case Event::DeviceChanged:
        handler->onDeviceChanged(event.first, event.second);
        break;
    case Event::DeviceMode:
        handler->onDeviceMode(event.first);
        break;
    case Event::Task:
        break;
    }
}

QStringList FakeRobotPenLibrary::calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

void FakeRobotPenLibrary::clearCalls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}

void FakeRobotPenLibrary::note(const QString &line)
{
    record(line);
}

void FakeRobotPenLibrary::setRecording(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_recording = on;
}

FakeRobotPenLibrary::Script FakeRobotPenLibrary::record(const QString &line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_recording)
        m_calls << line;
    return m_script;
}

IRobotEventHandler *FakeRobotPenLibrary::handler() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_handler;
}

int FakeRobotPenLibrary::handlerKind() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_handlerKind;
}

RobotDeviceManager *FakeRobotPenLibrary::GetInstance()
{
    return this;
}

void FakeRobotPenLibrary::DestroyInstance()
{
    record(QStringLiteral("DestroyInstance"));
    // From inside a callback the callback mutex is already held.
    std::unique_lock<std::mutex> callback(m_callbackMutex, std::defer_lock);
    if (std::this_thread::get_id() != m_thread.get_id())
        callback.lock();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handler = nullptr;
}

void FakeRobotPenLibrary::registerEventHandler(int kind, IRobotEventHandler *handler)
{
    record(QStringLiteral("registerEventHandler %1").arg(kind));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handler = handler;
    m_handlerKind = kind;
}

int FakeRobotPenLibrary::connectOpen()
{
    return record(QStringLiteral("connectOpen")).openResult;
}

bool FakeRobotPenLibrary::connectionStatus()
{
    return record(QStringLiteral("connectionStatus")).connectionStatus;
}

void FakeRobotPenLibrary::setting(int value)
{
    record(QStringLiteral("setting %1").arg(value));
}

int FakeRobotPenLibrary::deviceCount()
{
    return record(QStringLiteral("deviceCount")).deviceCount;
}

void FakeRobotPenLibrary::deviceInfo(int index, RobotDeviceInfo &info)
{
    const quint32 deviceId = record(QStringLiteral("deviceInfo %1").arg(index)).deviceId;
    // Filled everywhere, so that a reader off the identifier's offset sees another number.
    for (size_t i = 0; i < info.size(); ++i)
        info[i] = static_cast<unsigned char>(0xA0 + i % 16);
    for (int i = 0; i < 4; ++i)
        info[kRobotDeviceIdOffset + i] = static_cast<unsigned char>(deviceId >> (8 * i));
}

void FakeRobotPenLibrary::selectDevice(quint32 deviceId)
{
    record(QStringLiteral("selectDevice %1").arg(deviceId, 0, 16));
}

void FakeRobotPenLibrary::firstSwitch(int value)
{
    record(QStringLiteral("firstSwitch %1").arg(value));
}

int FakeRobotPenLibrary::tabletWidth()
{
    return record(QStringLiteral("tabletWidth")).width;
}

int FakeRobotPenLibrary::tabletHeight()
{
    return record(QStringLiteral("tabletHeight")).height;
}

void FakeRobotPenLibrary::secondSwitch(int value)
{
    record(QStringLiteral("secondSwitch %1").arg(value));
}
