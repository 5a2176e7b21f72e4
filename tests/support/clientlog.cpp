#include "clientlog.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFile>
#include <QTest>

ClientLog::ClientLog(const QString &dataDir)
    : m_logsDir(dataDir + QStringLiteral("/logs"))
{ }

QString ClientLog::text() const
{
    QString text;
    QDirIterator files(m_logsDir, {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

bool ClientLog::waitFor(const QString &text, int timesBefore, int quietMs) const
{
    return waitWhileLogging([&] { return this->text().count(text) > timesBefore; }, quietMs);
}

bool ClientLog::waitWhileLogging(const std::function<bool()> &check, int quietMs) const
{
    const QDeadlineTimer longest(kLongestMs);
    QDeadlineTimer quiet(quietMs);
    qint64 sizeBefore = -1;
    for (;;) {
        if (check())
            return true;
        const qint64 size = bytes();
        if (size != sizeBefore) {
            sizeBefore = size;
            quiet.setRemainingTime(quietMs);
        }
        if (quiet.hasExpired() || longest.hasExpired())
            return false;
        QTest::qWait(200);
    }
}

qint64 ClientLog::bytes() const
{
    qint64 total = 0;
    QDirIterator files(m_logsDir, {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        total += files.fileInfo().size();
    }
    return total;
}

QString missingOrOutOfOrder(const QString &text, const QStringList &lines)
{
    int at = 0;
    for (const QString &line : lines) {
        at = text.indexOf(line, at);
        if (at < 0)
            return line;
    }
    return QString();
}

qint64 longestStepMs(const QString &text, const QDateTime &from, const QStringList &lines, const QDateTime &to)
{
    QList<QDateTime> moments {from};
    int at = 0;
    for (const QString &line : lines) {
        at = text.indexOf(line, at);
        if (at < 0)
            return -1;
        const int lineStart = text.lastIndexOf(QLatin1Char('\n'), at) + 1;
        const QString stamp = text.mid(lineStart, 25);
        const QDateTime time = QDateTime::fromString(stamp.mid(1, 23), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
        if (!stamp.startsWith(QLatin1Char('[')) || !stamp.endsWith(QLatin1Char(']')) || !time.isValid())
            return -1;
        moments << time;
        at += line.size();
    }
    moments << to;
    qint64 longest = 0;
    for (int i = 1; i < moments.size(); ++i)
        longest = qMax(longest, moments.at(i - 1).msecsTo(moments.at(i)));
    return longest;
}
