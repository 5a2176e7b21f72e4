#include "heldoffset.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

HeldOffset HeldOffset::read(const QJsonDocument &data)
{
    const QJsonArray held = data.array();
    if (!data.isArray() || held.isEmpty())
        return {NoElement, -1};
    const QJsonObject first = held.first().toObject();
    if (!first.contains(QLatin1String("offset")))
        return {NoOffset, -1};
    // JSON numbers arrive as doubles: whole values up to 2^53 are exact, which
    // is far beyond any video, and far beyond the 2^31 a plain int would take.
    const QJsonValue offset = first.value(QLatin1String("offset"));
    const double value = offset.toDouble(-1);
    if (!offset.isDouble() || !(value >= 0 && value <= 9007199254740992.0) || std::floor(value) != value)
        return {BadOffset, -1};
    return {Held, qint64(value)};
}
