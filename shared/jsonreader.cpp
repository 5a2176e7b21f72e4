/*
 * Parses the text once into an object that the typed getters then use up: each takes its value
 * out, looks at its JSON type and converts a string or a number to the wanted type. contains() and
 * toStringHash() only look, so they have to run before the getters that remove the keys they are
 * to see. Conversions from a JSON number to an integer go through range-checked helpers, so a
 * number that is out of range ends as 0.
 */
#include "jsonreader.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

#include <climits>
#include <cmath>

namespace {

// Doubles outside the target range would make the cast undefined; they read as a
// failed conversion instead.
bool truncatesToInt64(double number, qint64 *result)
{
    // The largest qint64 has no double of its own and rounds up to 2^63, so the upper test
    // excludes 2^63 itself. NaN and infinities stop at the first test.
    if (!std::isfinite(number) || number <= -9223372036854775808.0 || number >= 9223372036854775808.0) {
        return false;
    }
    *result = static_cast<qint64>(number);
    return true;
}

// The number when it is integral and fits 32 bits, else 0.
int integralInt(double number)
{
    qint64 whole = 0;
    // Casting back exposes a fraction: 2.5 becomes 2, which differs, and gives 0. 3000000000 is
    // whole but above INT_MAX, so it gives 0 as well.
    if (!truncatesToInt64(number, &whole) || double(whole) != number || whole < INT_MIN || whole > INT_MAX) {
        return 0;
    }
    return int(whole);
}

QString indentedJson(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

// Blanks around the digits are accepted, as toUInt accepts them: " 42 " passes, while "+42", "-1"
// and a blank text do not.
bool hasDigitsOnly(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return false;
    }
    for (const QChar c : trimmed) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

} // namespace

JsonReader::JsonReader(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qDebug() << "parse json erro:" << text;
        return;
    }
    m_object = document.object();
}

bool JsonReader::contains(const QString &key) const
{
    return m_object.contains(key);
}

QJsonValue JsonReader::take(const QString &key)
{
    return m_object.take(key);
}

QString JsonReader::getString(const QString &key)
{
    return valueToString(take(key));
}

int JsonReader::getInt(const QString &key, int defaultValue)
{
    const QJsonValue value = take(key);
    if (value.isString()) {
        return value.toString().toInt(nullptr, 10);
    }
    if (value.isDouble()) {
        return integralInt(value.toDouble());
    }
    return defaultValue;
}

qint64 JsonReader::getLongLong(const QString &key, qint64 defaultValue)
{
    const QJsonValue value = take(key);
    if (value.isString()) {
        return value.toString().toLongLong(nullptr, 10);
    }
    if (value.isDouble()) {
        qint64 whole = 0;
        // Unlike getInt, this cuts a fraction off: the number 12.7 gives 12 here and 0 there. The
        // string "12.7" gives 0 in both.
        return truncatesToInt64(value.toDouble(), &whole) ? whole : 0;
    }
    return defaultValue;
}

double JsonReader::getDouble(const QString &key, double defaultValue)
{
    const QJsonValue value = take(key);
    if (value.isString()) {
        return value.toString().toDouble();
    }
    if (value.isDouble()) {
        return value.toDouble();
    }
    return defaultValue;
}

quint32 JsonReader::getUInt(const QString &key)
{
    const QJsonValue value = take(key);
    if (value.isString()) {
        // A sign is a failed conversion, not a wrapped value.
        const QString text = value.toString();
        return hasDigitsOnly(text) ? text.toUInt(nullptr, 10) : 0;
    }
    if (value.isDouble()) {
        qint64 whole = 0;
        // The number 4294967298 keeps its low 32 bits and reads as 2; the same digits in a string
        // overflow toUInt and read as 0.
        return truncatesToInt64(value.toDouble(), &whole) ? quint32(quint64(whole)) : 0;
    }
    return 0;
}

QDateTime JsonReader::getDateTime(const QString &key)
{
    const QJsonValue value = take(key);
    if (value.isString()) {
        // A string in another form gives an invalid QDateTime, not the year 1 default below, so
        // callers can tell the two apart with isValid().
        return QDateTime::fromString(value.toString(), QStringLiteral("yyyy-MM-dd hh:mm"));
    }
    if (value.isDouble()) {
        return QDateTime::fromSecsSinceEpoch(integralInt(value.toDouble()));
    }
    return QDateTime(QDate(1, 1, 1), QTime(0, 0));
}

QVariantList JsonReader::getVariantList(const QString &key)
{
    const QJsonValue value = take(key);
    return value.isArray() ? value.toArray().toVariantList() : QVariantList();
}

QString JsonReader::getObjectText(const QString &key)
{
    return valueToString(take(key));
}

QVariant JsonReader::getVariant(const QString &key)
{
    const QJsonValue value = take(key);
    if (value.isDouble()) {
        return value.toDouble(); // Qt would hand integral numbers out as qlonglong
    }
    return value.isUndefined() ? QVariant() : value.toVariant();
}

QHash<QString, QString> JsonReader::toStringHash() const
{
    QHash<QString, QString> hash;
    for (auto it = m_object.constBegin(); it != m_object.constEnd(); ++it) {
        hash.insert(it.key(), valueToString(it.value()));
    }
    return hash;
}

QString JsonReader::valueToString(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        return QVariant(value.toDouble()).toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Object:
        return indentedJson(value.toObject());
    // Arrays, null and a missing key all end here, so as text they cannot be told apart;
    // toStringHash() still lists the first two under their keys.
    default:
        return QString();
    }
}
