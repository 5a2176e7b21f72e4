/*
 * Judges whether the machine's screen and memory are fit for a lesson, and reads a page's JSON
 * text into a Request. The two jobs share no state. Reading is lenient within an object: a bad
 * field gets its default and does not fail the whole text.
 */
#include "lessonentry.h"

#include "http/servicesclock.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace LessonEntry {

QString machineWarning(const MachineFigures &figures)
{
    // A screen is low only when it is short on both sides: 1280x800 passes.
    const bool lowScreen = figures.screen.width() < kMinScreenWidth && figures.screen.height() < kMinScreenHeight;
    // Memory is low by amount or by share: 1500 MB free of 16000 passes the 1024 limit but is
    // about 9 percent, so it warns. A total of 0 skips the share test and so the division.
    const bool lowMemory = figures.availableMemoryMB < kMinAvailableMemoryMB
        || (figures.totalMemoryMB > 0 && double(figures.availableMemoryMB) / figures.totalMemoryMB < 0.1);
    if (lowScreen && lowMemory)
        return QStringLiteral(
            "您的分辨率低于1366*768且cpu占用过高，上课可能会导致闪退甚至崩溃，请关闭无关软件或删除些占用"
            "过高软件（视频、游戏等）");
    if (lowScreen)
        return QStringLiteral("%1:%2*%3%4%5")
            .arg(QStringLiteral("分辨率"))
            .arg(figures.screen.width())
            .arg(figures.screen.height())
            .arg(QStringLiteral("（底线分辨率：1366*768）"),
                 QStringLiteral("，更换分辨率更高的显示器将会优化上课体验哦"));
    if (lowMemory)
        return QStringLiteral(
            "cpu占用超过90%或空闲内存小于1GB,上课可能会导致闪退甚至崩溃，请关闭无关软件或删除些占用过高"
            "软件（视频、游戏等）");
    return QString();
}

namespace {

// Seventeen digits keep a whole-number id exact up to 2^53, and 'g' adds no decimals: 12345
// becomes "12345". A missing key, null, boolean, array or object gives an empty text.
QString textOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    // Pages send numbers for some ids.
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    return QString();
}

} // namespace

bool readJson(const QString &text, Request *request)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    // Nothing has been written to the request yet, so a refused text leaves it as the caller had
    // it.
    if (!document.isObject())
        return false;
    const QJsonObject object = document.object();
    request->classCode = textOf(object.value(QLatin1String("classCode")));
    request->lessonNum = textOf(object.value(QLatin1String("lessonNum")));
    request->schoolId = textOf(object.value(QLatin1String("schoolId")));
    // Going through text accepts both 2 and "2"; what is not a whole number becomes 0.
    request->userRole = textOf(object.value(QLatin1String("userRole"))).toInt();
    request->userId = textOf(object.value(QLatin1String("userId")));
    request->nickName = textOf(object.value(QLatin1String("nickName")));
    request->roomId = textOf(object.value(QLatin1String("roomId")));
    request->loginName = textOf(object.value(QLatin1String("loginName")));
    request->startTime = ServicesClock::read(object.value(QLatin1String("startTime")).toString());
    request->endTime = ServicesClock::read(object.value(QLatin1String("endTime")).toString());
    const QJsonValue duration = object.value(QLatin1String("classDuration"));
    // The range tests below must stay ahead of the cast, since casting a double too large for
    // qint64 is undefined. 5400 is kept, 90.5 gives -1.
    const double seconds = duration.toDouble(-1);
    // A duration that no 64-bit count holds, or a fraction, is not one.
    request->classDuration
        = duration.isDouble() && seconds >= -1 && seconds < 9.2e18 && seconds == qint64(seconds) ? qint64(seconds) : -1;
    return true;
}

} // namespace LessonEntry
