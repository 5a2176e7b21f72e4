#pragma once

#include <QStringList>
#include <QTest>
#include <QtGlobal>

#include <mutex>

// The warnings logged, from any thread, while the object lives.
class LoggedWarnings
{
public:
    LoggedWarnings()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_lines.clear();
        s_previous = qInstallMessageHandler(&LoggedWarnings::take);
    }
    ~LoggedWarnings() { qInstallMessageHandler(s_previous); }
    LoggedWarnings(const LoggedWarnings &) = delete;
    LoggedWarnings &operator=(const LoggedWarnings &) = delete;

    QStringList lines() const
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        return s_lines;
    }
    bool waitFor(const QString &text) const
    {
        return QTest::qWaitFor([&] { return lines().filter(text).size() > 0; }, 10000);
    }

private:
    static void take(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type == QtWarningMsg) {
            std::lock_guard<std::mutex> lock(s_mutex);
            s_lines.append(message);
        }
        s_previous(type, context, message);
    }
    static inline std::mutex s_mutex;
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};
