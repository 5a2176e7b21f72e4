/*
 * Brackets the action with two log lines that carry a fresh UUID, then polls the log file until
 * the end marker shows up or about ten seconds pass.
 */
#include "loggedlines.h"

#include "log/tavrolog.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QUuid>

QStringList loggedLines(const std::function<void()> &action)
{
    const QString marker = QUuid::createUuid().toString();
    TavroLog::instance()->writeLog("begin " + marker);
    action();
    TavroLog::instance()->writeLog("end " + marker);
    QString text;
    for (int waited = 0; waited < 10000 && !text.contains("end " + marker); waited += 20) {
        QTest::qWait(20);
        QFile file(TavroLog::instance()->currentFile());
        if (file.open(QIODevice::ReadOnly))
            text = QString::fromUtf8(file.readAll());
    }
    const int begin = text.indexOf("begin " + marker);
    const int end = text.indexOf("end " + marker);
    if (begin < 0 || end < 0)
        return {"log never written"};
    // The text starts inside the begin marker's line, so its first piece is dropped.
    QStringList lines = text.mid(begin, end - begin).split('\n', Qt::SkipEmptyParts).mid(1);
    lines.removeLast(); // the end marker's time stamp
    // Cuts through the first ']', then removes the source line: "[time][info]<Load (42)> #done"
    // becomes "[info]<Load> #done".
    for (QString &line : lines)
        line = line.mid(line.indexOf(']') + 1).replace(QRegularExpression(" \\(\\d+\\)> #"), "> #");
    return lines;
}
