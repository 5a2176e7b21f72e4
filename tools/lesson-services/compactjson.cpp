#include "compactjson.h"

#include "jsonplainrun.h"

#include <QJsonValue>
#include <QVariant>

#include <utility>

namespace {

bool plain(ushort unit)
{
    return unit >= 0x20 && unit != '"' && unit != '\\' && !QChar::isSurrogate(unit);
}

// As QJsonDocument escapes a text: quote, backslash and control characters,
// and a surrogate without its partner (which UTF-8 cannot carry); all other
// characters as they are, appended a run at a time.
void appendEscaped(QString *out, const QString &value)
{
    static const char hex[] = "0123456789abcdef";
    out->append(QLatin1Char('"'));
    const QChar *const end = value.constEnd();
    const QChar *at = value.constBegin();
    while (at != end) {
        const QChar *run = at;
        for (;;) {
            at += plainAsciiRun(at, end);
            if (at == end || !plain(at->unicode()))
                break;
            ++at;
        }
        out->append(run, int(at - run));
        if (at == end)
            break;
        const ushort unit = at->unicode();
        if (QChar::isHighSurrogate(unit) && at + 1 != end && at[1].isLowSurrogate()) {
            out->append(at, 2);
            at += 2;
            continue;
        }
        ++at;
        out->append(QLatin1Char('\\'));
        switch (unit) {
        case '"':
        case '\\':
            out->append(QChar(unit));
            break;
        case '\b':
            out->append(QLatin1Char('b'));
            break;
        case '\f':
            out->append(QLatin1Char('f'));
            break;
        case '\n':
            out->append(QLatin1Char('n'));
            break;
        case '\r':
            out->append(QLatin1Char('r'));
            break;
        case '\t':
            out->append(QLatin1Char('t'));
            break;
        default:
            const char code[] = {'u', hex[unit >> 12], hex[(unit >> 8) & 0xf], hex[(unit >> 4) & 0xf], hex[unit & 0xf]};
            out->append(QLatin1String(code, sizeof code));
        }
    }
    out->append(QLatin1Char('"'));
}

} // namespace

CompactJsonObject &CompactJsonObject::add(QLatin1String name, const QString &value)
{
    addName(name);
    appendEscaped(&m_text, value);
    return *this;
}

CompactJsonObject &CompactJsonObject::add(QLatin1String name, qint64 value)
{
    addName(name);
    // As QString::number writes it, without its trip through QLocale.
    char digits[24];
    int at = int(sizeof digits);
    quint64 magnitude = value < 0 ? 0 - quint64(value) : quint64(value);
    do {
        digits[--at] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        digits[--at] = '-';
    m_text += QLatin1String(digits + at, int(sizeof digits) - at);
    return *this;
}

bool CompactJsonObject::add(QLatin1String name, const QJsonValue &value)
{
    if (value.isString()) {
        add(name, value.toString());
        return true;
    }
    // A number read as a whole one is written as one while a double holds
    // it exactly; a number read with a fraction or an exponent is written
    // the way QJsonDocument writes doubles.
    constexpr qint64 kExactInDouble = qint64(1) << 53;
    const QVariant number = value.toVariant();
    const qint64 whole = number.toLongLong();
    if (number.userType() != QMetaType::LongLong || whole < -kExactInDouble || whole > kExactInDouble)
        return false;
    add(name, whole);
    return true;
}

QString CompactJsonObject::take()
{
    if (m_text.isEmpty())
        return QStringLiteral("{}");
    m_text += QLatin1Char('}');
    return std::exchange(m_text, QString());
}

void CompactJsonObject::addName(QLatin1String name)
{
    // Written in place: four appends cost more than the short name.
    const int at = m_text.size();
    m_text.resize(at + name.size() + 4);
    QChar *out = m_text.data() + at;
    *out++ = QLatin1Char(at == 0 ? '{' : ',');
    *out++ = QLatin1Char('"');
    for (const char c : name)
        *out++ = QLatin1Char(c);
    *out++ = QLatin1Char('"');
    *out = QLatin1Char(':');
}
