#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// What a client process has logged: every *.log below its data folder's
// logs, read whole, and a wait on it that holds on a busy machine.
class ClientLog
{
public:
    static constexpr int kQuietMs = 90000;
    static constexpr int kLongestMs = 300000;

    explicit ClientLog(const QString &dataDir);

    QString text() const;
    // Until the log holds the text more often than timesBefore. A client
    // that a busy machine slows down still logs its way there, so the wait
    // gives up only once the log has not grown for quietMs (the client is
    // stuck or gone) or after kLongestMs in all.
    bool waitFor(const QString &text, int timesBefore = 0, int quietMs = kQuietMs) const;
    // Until the check holds, giving up as waitFor does: for what the client
    // shows or does rather than logs.
    bool waitWhileLogging(const std::function<bool()> &check, int quietMs = kQuietMs) const;

private:
    // How much has been logged: what a wait watches grow.
    qint64 bytes() const;

    QString m_logsDir;
};

// The first of the lines that the text lacks, or holds only before the line
// ahead of it; empty when it holds them all in this order.
QString missingOrOutOfOrder(const QString &text, const QStringList &lines);
