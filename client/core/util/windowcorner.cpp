#include "util/windowcorner.h"

#include "session/settings.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStringList>

namespace {

// "top-left" and the like, split into its two sides; false for any other text.
bool splitCorner(const QString &corner, bool *top, bool *left)
{
    const QStringList sides = corner.split(QLatin1Char('-'));
    const bool isCorner = sides.size() == 2
        && QStringList {QStringLiteral("top"), QStringLiteral("bottom")}.contains(sides.at(0))
        && QStringList {QStringLiteral("left"), QStringLiteral("right")}.contains(sides.at(1));
    *top = isCorner && sides.at(0) == QLatin1String("top");
    *left = isCorner && sides.at(1) == QLatin1String("left");
    return isCorner;
}

QRect primaryAvailableArea()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace

QString configuredWindowCorner()
{
    return userSettingText(QStringLiteral("Window"), QStringLiteral("corner"), QString());
}

bool isKnownWindowCorner(const QString &corner)
{
    bool top = false;
    bool left = false;
    return corner.isEmpty() || splitCorner(corner, &top, &left);
}

QRect windowCornerArea(const QString &corner, const QRect &available)
{
    bool top = false;
    bool left = false;
    if (!splitCorner(corner, &top, &left) || available.isEmpty())
        return QRect();
    const int leftWidth = available.width() / 2;
    return left
        ? QRect(available.left(), available.top(), leftWidth, available.height())
        : QRect(available.left() + leftWidth, available.top(), available.width() - leftWidth, available.height());
}

QRect windowCornerArea(const QString &corner)
{
    return windowCornerArea(corner, primaryAvailableArea());
}

QRect windowCornerPlace(const QSize &wanted, const QString &corner, const QRect &available)
{
    const QRect half = windowCornerArea(corner, available);
    if (half.isEmpty()) {
        const QSize room = available.size() - wanted;
        return QRect(available.topLeft() + QPoint(room.width() / 2, room.height() / 2), wanted);
    }
    bool top = false;
    bool left = false;
    splitCorner(corner, &top, &left);
    QRect place(QPoint(), wanted.boundedTo(half.size()));
    if (left)
        place.moveLeft(half.left());
    else
        place.moveRight(half.right());
    if (top)
        place.moveTop(half.top());
    else
        place.moveBottom(half.bottom());
    return place;
}

QRect windowCornerPlace(const QSize &wanted, const QString &corner)
{
    return windowCornerPlace(wanted, corner, primaryAvailableArea());
}
