/*
 * Cuts a multipart body held in memory into parts with a strict forward scan. The boundary comes
 * from the content type through the same parameter parser that later reads each part's disposition
 * line. The scan moves from delimiter to delimiter, reading a part's headers and copying its bytes
 * on the way. Parts gather in a local list that reaches the caller only at the closing delimiter,
 * so a failure midway hands over nothing.
 */
#include "formdata.h"

#include <QPair>

namespace {

constexpr int kMaxParts = 1000;
constexpr int kMaxBoundary = 70;

QByteArray valueOf(const QList<QPair<QByteArray, QByteArray>> &parameters, const QByteArray &name)
{
    for (const auto &parameter : parameters) {
        if (parameter.first == name)
            return parameter.second;
    }
    return {};
}

// Tells an absent parameter from an empty one: filename="" still makes the part a file, which
// valueOf() alone could not show.
bool hasParameter(const QList<QPair<QByteArray, QByteArray>> &parameters, const QByteArray &name)
{
    for (const auto &parameter : parameters) {
        if (parameter.first == name)
            return true;
    }
    return false;
}

// The headers of one part, from just after its delimiter line up to the
// empty line; false when the part carries no form-data disposition.
bool readPartHead(const QByteArray &head, FormPart *part)
{
    for (const QByteArray &line : head.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        const int colon = trimmed.indexOf(':');
        if (colon <= 0 || trimmed.left(colon).trimmed().toLower() != "content-disposition")
            continue;
        const QByteArray value = trimmed.mid(colon + 1).trimmed();
        if (!value.toLower().startsWith("form-data"))
            return false;
        const auto parameters = headerParameters(value);
        part->name = valueOf(parameters, "name");
        part->isFile = hasParameter(parameters, "filename");
        part->fileName = valueOf(parameters, "filename");
        return true;
    }
    return false;
}

} // namespace

QList<QPair<QByteArray, QByteArray>> headerParameters(const QByteArray &value)
{
    QList<QPair<QByteArray, QByteArray>> parameters;
    int i = value.indexOf(';');
    while (i >= 0 && i < value.size()) {
        ++i; // past ';'
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t'))
            ++i;
        const int equals = value.indexOf('=', i);
        const int nextSemicolon = value.indexOf(';', i);
        // In `a; b; c=1` the scan skips b and goes on at the ';' before c; with no ';' left the
        // index is -1 and the loop ends.
        if (equals < 0 || (nextSemicolon >= 0 && nextSemicolon < equals)) {
            i = nextSemicolon; // a bare item: skipped
            continue;
        }
        const QByteArray name = value.mid(i, equals - i).trimmed().toLower();
        i = equals + 1;
        QByteArray text;
        if (i < value.size() && value[i] == '"') {
            ++i;
            // Inside quotes a ';' is plain text, and a backslash makes the next character literal.
            while (i < value.size() && value[i] != '"') {
                if (value[i] == '\\' && i + 1 < value.size())
                    ++i;
                text += value[i++];
            }
            i = value.indexOf(';', i);
        } else {
            const int end = value.indexOf(';', i);
            text = value.mid(i, end < 0 ? -1 : end - i).trimmed();
            i = end;
        }
        parameters.append(qMakePair(name, text));
    }
    return parameters;
}

bool readFormData(const QByteArray &contentType, const QByteArray &body, QList<FormPart> *parts)
{
    if (!contentType.trimmed().toLower().startsWith("multipart/form-data"))
        return false;
    const QByteArray boundary = valueOf(headerParameters(contentType), "boundary");
    if (boundary.isEmpty() || boundary.size() > kMaxBoundary)
        return false;
    const QByteArray delimiter = "--" + boundary;

    int pos = body.indexOf(delimiter);
    // Text may come before the first delimiter only if a CRLF separates them.
    if (pos < 0 || (pos > 0 && (pos < 2 || body.mid(pos - 2, 2) != "\r\n")))
        return false;
    QList<FormPart> found;
    while (true) {
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--") {
            *parts = found;
            return true;
        }
        const int lineEnd = body.indexOf("\r\n", pos);
        // Blanks may follow the delimiter, other text may not; this keeps boundary zz from
        // accepting a line that starts with --zzz.
        if (lineEnd < 0 || !body.mid(pos, lineEnd - pos).trimmed().isEmpty())
            return false;
        // Searched from the line end itself: for a part without headers headEnd equals lineEnd,
        // the length below is clamped to 0, and the part fails for want of a disposition.
        const int headEnd = body.indexOf("\r\n\r\n", lineEnd);
        if (headEnd < 0)
            return false;
        const int bodyStart = headEnd + 4;
        // The CRLF before a delimiter belongs to the delimiter, so a part's own trailing line
        // break survives.
        const int next = body.indexOf("\r\n" + delimiter, bodyStart);
        if (next < 0 || found.size() >= kMaxParts)
            return false;
        FormPart part;
        if (!readPartHead(body.mid(lineEnd + 2, qMax(0, headEnd - lineEnd - 2)), &part))
            return false;
        part.body = body.mid(bodyStart, next - bodyStart);
        found.append(part);
        // Steps over that CRLF onto the dashes, where the top of the loop expects pos.
        pos = next + 2;
    }
}
