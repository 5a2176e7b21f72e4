/*
 * Converts text between encodings, escapes it for other formats, looks for repeated URL
 * parameters, and formats or parses times. The functions mostly stand alone; parseHttpDate gets
 * its month from monthNumber, and uniqueTimeName keeps a counter between calls. Escapers either
 * edit the string in place or build a new one character by character. processEventsFor differs
 * from the rest in that it runs other code of the program while it waits.
 */
#include "textutils.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QRegExp>
#include <QSet>
#include <QStringList>

#include <atomic>

namespace utility {

QString toBase64(const QString &text)
{
    if (text.isNull())
        return text;
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QString fromBase64(const QString &text)
{
    if (text.isEmpty())
        return text;
    return QString::fromUtf8(QByteArray::fromBase64(text.toUtf8()));
}

QString md5Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString urlEncode(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

QString urlDecode(const QString &text)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

void escapeXml(QString &text)
{
    // The ampersand must go first: done last, it would turn the "&lt;" made from "<" into
    // "&amp;lt;".
    text.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    text.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    text.replace(QLatin1Char('>'), QLatin1String("&gt;"));
}

void flattenText(QString &text)
{
    text.replace(QLatin1Char('\n'), QLatin1String("     "));
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.remove(QLatin1Char('\t'));
}

QString escapeSpecialChars(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('\'') || c == QLatin1Char('"')
            || c == QLatin1Char('\\'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

QString escapeJsonString(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case 8:
            escaped += QLatin1String("\\b");
            break;
        case 9:
            escaped += QLatin1String("\\t");
            break;
        case 10:
            escaped += QLatin1String("\\n");
            break;
        case 12:
            escaped += QLatin1String("\\f");
            break;
        case 13:
            escaped += QLatin1String("\\r");
            break;
        // JSON allows the slash to be escaped but does not demand it; the quote and the backslash
        // must be.
        case '"':
        case '/':
        case '\\':
            escaped += QLatin1Char('\\');
            escaped += c;
            break;
        default:
            escaped += c;
            break;
        }
    }
    return escaped;
}

bool hasRepeatedUrlParam(const QString &url)
{
    if (!url.contains(QLatin1Char('=')))
        return false;
    // Shortest runs: from each "&" to the next "=" after at least one character.
    QRegExp name(QStringLiteral("&\\S+="));
    name.setMinimal(true);
    // The added "&" lets the pattern find the first name as well. For "h?x=1&ab=2&ab=3" the
    // matches are "&h?x=", "&ab=" and "&ab=", so the third one reports the repeat.
    const QString text = QLatin1Char('&') + url;
    QSet<QString> seen;
    for (int at = name.indexIn(text); at >= 0; at = name.indexIn(text, at + name.matchedLength())) {
        const QString matched = name.cap(0);
        if (matched.size() <= 3)
            continue;
        const QString parameter = matched.mid(1, matched.size() - 2);
        if (seen.contains(parameter)) {
            qDebug().noquote() << QStringLiteral("error:repeat url param:") + parameter + QLatin1Char(',') + url;
            return true;
        }
        seen.insert(parameter);
    }
    return false;
}

QString commandJson(const QString &api, const QString &command, const QString &version)
{
    return QStringLiteral("{\"api\":\"%1\", \"command\": %2, \"version\": \"%3\"}").arg(api, command, version);
}

QString numberText(double value, int precision)
{
    // With 'g', precision counts significant digits, not decimals: 1234.5 with 3 gives "1.23e+03".
    return QString::number(value, 'g', precision);
}

int textWidth(const QFont &font, const QString &text)
{
    return QFontMetrics(font).horizontalAdvance(text);
}

QString currentMSecsText()
{
    return QString::number(QDateTime::currentMSecsSinceEpoch());
}

QString currentTimeStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"));
}

QString uniqueTimeName()
{
    // The counter keeps names made in the same millisecond apart; being atomic, it gives different
    // threads different numbers.
    static std::atomic<int> counter {1};
    return QDateTime::currentDateTime().toString(QStringLiteral("hhmmsszzz")) + QStringLiteral("_%1").arg(counter++);
}

int msecsBetween(const QDateTime &from, const QDateTime &to)
{
    // Just the low 32 bits are subtracted, so the result is exact for gaps of up to about 24.8
    // days either way and wraps beyond that.
    const quint32 low = quint32(quint64(to.toMSecsSinceEpoch())) - quint32(quint64(from.toMSecsSinceEpoch()));
    return qint32(low);
}

QString monthNumber(const QString &month)
{
    static const QStringList months {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const int index = months.indexOf(month);
    // Adds one to the zero-based index and pads to two digits: "Mar" is at 2 and gives "03". The
    // match is case-sensitive, and an unknown name gives an empty text.
    return index < 0 ? QString() : QStringLiteral("%1").arg(index + 1, 2, 10, QLatin1Char('0'));
}

QDateTime parseHttpDate(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(' '));
    if (parts.size() < 5)
        return QDateTime();
    // Reorders "12 Dec 2019 08:00:00" to "2019-12-12 08:00:00". An unknown month leaves its place
    // empty, so the parse below fails and an invalid time is returned.
    const QString local = parts.at(3) + QLatin1Char('-') + monthNumber(parts.at(2)) + QLatin1Char('-') + parts.at(1)
        + QLatin1Char(' ') + parts.at(4);
    const QDateTime time = QDateTime::fromString(local, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!time.isValid())
        return time;
    // The digits are GMT but were read as local time, so the local offset is added: at UTC+8,
    // 08:00 becomes 16:00.
    return time.addSecs(time.offsetFromUtc());
}

void processEventsFor(int ms)
{
    if (ms < 1)
        return;
    QElapsedTimer clock;
    clock.start();
    // Event handlers run inside this call, so the caller can be re-entered, and a slow handler
    // makes the wait longer than ms. The loop does not sleep between rounds.
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace utility
