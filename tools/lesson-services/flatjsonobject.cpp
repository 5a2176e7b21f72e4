#include "flatjsonobject.h"

#include "jsonplainrun.h"

#include <algorithm>

namespace {

// Whole numbers of up to 15 digits: QJsonDocument keeps them as they are
// written, and a double holds them exactly.
constexpr int kMaxDigits = 15;

bool isSpace(ushort unit)
{
    return unit == ' ' || unit == '\t' || unit == '\n' || unit == '\r';
}

bool isDigit(ushort unit)
{
    return unit >= '0' && unit <= '9';
}

int hexValue(ushort unit)
{
    if (isDigit(unit))
        return unit - '0';
    if (unit >= 'a' && unit <= 'f')
        return unit - 'a' + 10;
    if (unit >= 'A' && unit <= 'F')
        return unit - 'A' + 10;
    return -1;
}

// A character QJsonDocument surely reads as itself once the text is UTF-8:
// not a control character, not half of a surrogate pair, not a non-character.
bool isCommon(ushort unit)
{
    return unit >= 0x20 && !QChar::isSurrogate(unit) && !(unit >= 0xfdd0 && unit <= 0xfdef) && unit < 0xfffe;
}

// Walks the text of one object; every step says whether what it met is in
// the part of JSON read here.
class Scanner
{
public:
    explicit Scanner(QStringView text)
        : m_text(text)
    { }

    int at() const { return int(m_at); }
    bool atEnd() const { return m_at == m_text.size(); }
    void skipSpace()
    {
        while (!atEnd() && isSpace(m_text[m_at].unicode()))
            ++m_at;
    }
    bool take(char expected)
    {
        if (atEnd() || m_text[m_at] != QLatin1Char(expected))
            return false;
        ++m_at;
        return true;
    }
    bool takeWord(QLatin1String word)
    {
        // Character by character: a number is tried as each word first.
        if (m_text.size() - m_at < word.size())
            return false;
        for (int i = 0; i < word.size(); ++i) {
            if (m_text[m_at + i] != QLatin1Char(word[i]))
                return false;
        }
        m_at += word.size();
        return true;
    }
    // After the opening quote: up to and past the closing one.
    bool text(bool *escaped)
    {
        *escaped = false;
        while (!atEnd()) {
            m_at += plainAsciiRun(m_text.data() + m_at, m_text.data() + m_text.size());
            if (atEnd())
                break;
            const ushort unit = m_text[m_at++].unicode();
            if (unit == '"')
                return true;
            if (unit == '\\') {
                *escaped = true;
                if (!escape())
                    return false;
            } else if (!isCommon(unit)) {
                return false;
            }
        }
        return false;
    }
    bool number(qint64 *value)
    {
        const bool negative = take('-');
        const qsizetype first = m_at;
        qint64 magnitude = 0;
        while (!atEnd() && isDigit(m_text[m_at].unicode())) {
            if (m_at - first == kMaxDigits)
                return false;
            magnitude = magnitude * 10 + (m_text[m_at++].unicode() - '0');
        }
        const qsizetype digits = m_at - first;
        // Leading zeros and "-0" are left to QJsonDocument.
        if (digits == 0 || (digits > 1 && m_text[first] == QLatin1Char('0')) || (negative && magnitude == 0))
            return false;
        if (!atEnd()) {
            const ushort next = m_text[m_at].unicode();
            if (next == '.' || next == 'e' || next == 'E')
                return false;
        }
        *value = negative ? -magnitude : magnitude;
        return true;
    }

private:
    bool escape()
    {
        if (atEnd())
            return false;
        switch (m_text[m_at++].unicode()) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            return true;
        case 'u':
            for (int i = 0; i < 4; ++i) {
                if (atEnd() || hexValue(m_text[m_at++].unicode()) < 0)
                    return false;
            }
            return true;
        default:
            return false;
        }
    }

    QStringView m_text;
    qsizetype m_at = 0;
};

// The characters of a text read by Scanner::text, its escapes undone.
QString unescaped(QStringView raw)
{
    QString out;
    out.reserve(int(raw.size()));
    for (qsizetype at = 0; at < raw.size(); ++at) {
        const QChar c = raw[at];
        if (c != QLatin1Char('\\')) {
            out.append(c);
            continue;
        }
        const ushort kind = raw[++at].unicode();
        switch (kind) {
        case 'b':
            out.append(QLatin1Char('\b'));
            break;
        case 'f':
            out.append(QLatin1Char('\f'));
            break;
        case 'n':
            out.append(QLatin1Char('\n'));
            break;
        case 'r':
            out.append(QLatin1Char('\r'));
            break;
        case 't':
            out.append(QLatin1Char('\t'));
            break;
        case 'u': {
            ushort unit = 0;
            for (int i = 0; i < 4; ++i)
                unit = ushort(unit << 4 | hexValue(raw[++at].unicode()));
            out.append(QChar(unit));
            break;
        }
        default: // '"', '\\', '/'
            out.append(QChar(kind));
        }
    }
    return out;
}

} // namespace

bool FlatJsonObject::read(const QString &text)
{
    m_text = text;
    m_count = 0;
    if (readMembers())
        return true;
    m_text.clear();
    m_count = 0;
    return false;
}

bool FlatJsonObject::readMembers()
{
    Scanner scan(m_text);
    scan.skipSpace();
    if (!scan.take('{'))
        return false;
    scan.skipSpace();
    bool more = !scan.take('}');
    while (more) {
        if (m_count == kMaxMembers || !scan.take('"'))
            return false;
        Member member {};
        member.nameAt = scan.at();
        bool escaped = false;
        if (!scan.text(&escaped) || escaped)
            return false;
        member.nameSize = scan.at() - 1 - member.nameAt;
        scan.skipSpace();
        if (!scan.take(':'))
            return false;
        scan.skipSpace();
        if (scan.take('"')) {
            member.valueAt = scan.at();
            if (!scan.text(&escaped))
                return false;
            member.valueSize = scan.at() - 1 - member.valueAt;
            member.kind = escaped ? Kind::EscapedText : Kind::Text;
        } else if (scan.takeWord(QLatin1String("true"))) {
            member.kind = Kind::True;
        } else if (scan.takeWord(QLatin1String("false"))) {
            member.kind = Kind::False;
        } else if (scan.takeWord(QLatin1String("null"))) {
            member.kind = Kind::Null;
        } else if (scan.number(&member.number)) {
            member.kind = Kind::Number;
        } else {
            return false;
        }
        // QJsonDocument keeps one of a name given twice; which one is its business.
        const QStringView memberName = QStringView(m_text).mid(member.nameAt, member.nameSize);
        if (find(memberName))
            return false;
        m_members[m_count++] = member;
        scan.skipSpace();
        more = scan.take(',');
        if (more)
            scan.skipSpace();
        else if (!scan.take('}'))
            return false;
    }
    scan.skipSpace();
    return scan.atEnd();
}

QStringView FlatJsonObject::name(int index) const
{
    const Member &member = m_members[index];
    return QStringView(m_text).mid(member.nameAt, member.nameSize);
}

QJsonValue FlatJsonObject::value(QStringView name) const
{
    const Member *member = find(name);
    if (!member)
        return QJsonValue(QJsonValue::Undefined);
    switch (member->kind) {
    case Kind::Text:
    case Kind::EscapedText:
        return textOf(*member);
    case Kind::Number:
        return member->number;
    case Kind::True:
        return true;
    case Kind::False:
        return false;
    case Kind::Null:
        break;
    }
    return QJsonValue::Null;
}

bool FlatJsonObject::text(QStringView name, QString *value) const
{
    const Member *member = find(name);
    if (!member || (member->kind != Kind::Text && member->kind != Kind::EscapedText))
        return false;
    *value = textOf(*member);
    return true;
}

const FlatJsonObject::Member *FlatJsonObject::find(QStringView name) const
{
    // Compared here rather than by QStringView's general comparison, which
    // cost more than the short names.
    for (int i = 0; i < m_count; ++i) {
        const Member &member = m_members[i];
        if (member.nameSize == name.size() && std::equal(name.begin(), name.end(), m_text.constData() + member.nameAt))
            return &member;
    }
    return nullptr;
}

QString FlatJsonObject::textOf(const Member &member) const
{
    const QStringView raw = QStringView(m_text).mid(member.valueAt, member.valueSize);
    return member.kind == Kind::EscapedText ? unescaped(raw) : raw.toString();
}
