#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariant>

// Numbers in the peer's payloads are outside input: whatever they say, no
// number that is not finite reaches a board, the mini board or a presenter.
namespace PayloadNumbers {

// A decimal number; text that is no number, "nan", "inf" or out of range reads as 0.
double decimal(const QString &text);
// A whole decimal number; anything else reads as 0.
int integer(const QString &text);
// A JSON number a float holds finitely; false for anything else.
bool toFloat(const QJsonValue &value, float *number);
// Every number member of the object fits a float finitely.
bool numbersFitFloat(const QJsonObject &object);
// A shape property value whose numbers (a number, a transform) are finite.
bool isFiniteValue(const QVariant &value);

} // namespace PayloadNumbers
