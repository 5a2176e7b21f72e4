/*
 * Looks for a round-trip time in ping output with two patterns, trying the iputils form only when
 * the CR LF form is not found.
 */
#include "pingoutput.h"

#include <QRegularExpression>

#include <cmath>

PingDelayReading readPingDelay(const QString &output)
{
    static const QRegularExpression crlfForm(QStringLiteral("(\\d+)ms\\r\\n"));
    static const QRegularExpression iputilsForm(QStringLiteral("time=(\\d+(?:\\.\\d+)?) ms"));
    QRegularExpressionMatch match = crlfForm.match(output);
    if (!match.hasMatch())
        match = iputilsForm.match(output);
    if (!match.hasMatch())
        return {PingDelayReading::NoFigure, 0};
    bool ok = false;
    const double figure = match.capturedRef(1).toDouble(&ok);
    // A billion milliseconds is no round trip; it also keeps the cast in range.
    if (!ok || !std::isfinite(figure) || figure >= 1e9)
        return {PingDelayReading::BadFigure, 0};
    // The cast drops the fraction, so "time=12.9 ms" gives 12 and "time=0.045 ms" gives 0.
    return {PingDelayReading::Delay, int(figure)};
}
