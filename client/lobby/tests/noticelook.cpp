#include "noticelook.h"

#include <QPoint>

namespace {

// The card's even dark grey, and the lighter grey its rounded style leaves at the corners.
bool isGrey(const QColor &color)
{
    return color.saturation() < 10 && color.lightness() > 30;
}

QString at(const QPoint &point)
{
    return QStringLiteral("%1,%2").arg(point.x()).arg(point.y());
}

} // namespace

QString whyNotACard(const QImage &screen, const QRect &card, const QColor &beneath, int radius)
{
    // Clear of the spinner and the text, at the card's left edge.
    const QPoint inside = card.topLeft() + QPoint(radius, card.height() / 2);
    const QColor body = screen.pixelColor(inside);
    if (!isGrey(body) || body.lightness() >= 100 || body != screen.pixelColor(inside + QPoint(0, 1)))
        return QStringLiteral("the card is %1 at %2").arg(body.name(), at(inside));
    for (const QPoint &corner : {card.topLeft(), card.topRight(), card.bottomLeft(), card.bottomRight()}) {
        if (screen.pixelColor(corner) != beneath)
            return QStringLiteral("the corner %1 is %2").arg(at(corner), screen.pixelColor(corner).name());
    }
    for (int x = 0; x < radius; ++x) {
        for (int y = 0; y < radius; ++y) {
            for (const QPoint &point : {card.topLeft() + QPoint(x, y), card.topRight() + QPoint(-x, y),
                                        card.bottomLeft() + QPoint(x, -y), card.bottomRight() + QPoint(-x, -y)}) {
                const QColor shown = screen.pixelColor(point);
                if (shown != beneath && !isGrey(shown))
                    return QStringLiteral("a corner shows %1 at %2").arg(shown.name(), at(point));
            }
        }
    }
    return QString();
}
