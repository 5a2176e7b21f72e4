#pragma once

#include <QDateTime>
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

// The longest step of the client's way from one moment to another through
// the lines, in ms: between from, the time each line was logged (each after
// the one before it in the text; the text's lines begin with
// "[yyyy-MM-dd hh:mm:ss.zzz]", the machine's local time) and to; -1 when a
// line is missing or out of order. A busy machine slows each step down; a
// client that waits on something, or goes on with other things, makes one
// step long. Its other lines (other threads' among them) do not count.
qint64 longestStepMs(const QString &text, const QDateTime &from, const QStringList &lines, const QDateTime &to);
