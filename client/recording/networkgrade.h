#pragma once

#include <QString>

// How the recording room's title bar grades the network by its delay.
struct NetworkGrade
{
    QString image;
    QString text;

    static NetworkGrade forDelay(int delayMilliseconds);
};
