#include "payloadnumbers.h"

#include <QTransform>

#include <cfloat>
#include <cmath>

namespace PayloadNumbers {

double decimal(const QString &text)
{
    bool ok = false;
    const double number = text.toDouble(&ok);
    return ok && std::isfinite(number) ? number : 0.0;
}

int integer(const QString &text)
{
    return text.toInt(nullptr, 10);
}

bool toFloat(const QJsonValue &value, float *number)
{
    if (!value.isDouble())
        return false;
    const double wide = value.toDouble();
    if (!std::isfinite(wide) || std::fabs(wide) > double(FLT_MAX))
        return false;
    *number = float(wide);
    return true;
}

bool numbersFitFloat(const QJsonObject &object)
{
    float ignored = 0;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isDouble() && !toFloat(it.value(), &ignored))
            return false;
    }
    return true;
}

bool isFiniteValue(const QVariant &value)
{
    if (value.userType() == qMetaTypeId<QTransform>()) {
        const QTransform t = value.value<QTransform>();
        for (qreal entry : {t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.m31(), t.m32(), t.m33()}) {
            if (!std::isfinite(entry))
                return false;
        }
        return true;
    }
    switch (value.userType()) {
    case QMetaType::Double:
    case QMetaType::Float:
        // Boards keep widths and sizes as floats.
        return std::isfinite(value.toDouble()) && std::fabs(value.toDouble()) <= double(FLT_MAX);
    default:
        return true;
    }
}

} // namespace PayloadNumbers
