/*
 * Maps a delay to an icon and a status text; limits are tested in rising order and are exclusive,
 * so 20 gets the second grade.
 */
#include "networkgrade.h"

NetworkGrade NetworkGrade::forDelay(int delayMilliseconds)
{
    if (delayMilliseconds < 20)
        return {QStringLiteral(":/images/bar_signal_4.png"), QStringLiteral("网络状态: 优质")};
    if (delayMilliseconds < 40)
        return {QStringLiteral(":/images/bar_signal_2.png"), QStringLiteral("网络状态: 一般")};
    if (delayMilliseconds < 100)
        return {QStringLiteral(":/images/bar_signal_1.png"), QStringLiteral("网络状态: 很差")};
    return {QStringLiteral(":/images/bar_signal_0.png"), QStringLiteral("网络状态: 断开")};
}
