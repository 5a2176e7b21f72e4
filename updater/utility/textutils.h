#pragma once

#include <QDateTime>
#include <QString>

class QFont;

// Text, encoding and time helpers. UTF-8 wherever text and bytes meet.
namespace utility {

QString toBase64(const QString &text);
QString fromBase64(const QString &text);
QString md5Hex(const QString &text);
QString urlEncode(const QString &text);
QString urlDecode(const QString &text);

// In place: & < > as entities ("&amp;" is escaped again).
void escapeXml(QString &text);
// In place: a line feed becomes five spaces, a backslash two, a tab nothing.
void flattenText(QString &text);
// A backslash before each carriage return, line feed, quote and backslash;
// the character itself stays as it is.
QString escapeSpecialChars(const QString &text);
QString escapeJsonString(const QString &text);

// Whether a parameter name of two or more characters appears twice. The
// first "name" runs from the start of the url to its first "=", so a repeat
// of the first parameter is not seen; one-character names are passed over.
bool hasRepeatedUrlParam(const QString &url);
// {"api":"<api>", "command": <command>, "version": "<version>"}, nothing escaped.
QString commandJson(const QString &api, const QString &command, const QString &version);
QString numberText(double value, int precision);
int textWidth(const QFont &font, const QString &text);

QString currentMSecsText();
QString currentTimeStamp();
// "hhmmsszzz_<n>", n growing by one with each call.
QString uniqueTimeName();
// to minus from in milliseconds, as a wrapping 32-bit difference.
int msecsBetween(const QDateTime &from, const QDateTime &to);
QString monthNumber(const QString &month);
// "Thu, 12 Dec 2019 08:00:00 GMT" as local time; invalid for a text with
// fewer than five blank-separated parts.
QDateTime parseHttpDate(const QString &text);
// Runs the event loop for ms milliseconds; returns at once for ms < 1.
void processEventsFor(int ms);

} // namespace utility
