#include "handlerdrawpanelminirect.h"

#include "handledrawpanelminibase.h"
#include "log/tavrolog.h"
#include "payloadnumbers.h"

#include <QJsonDocument>
#include <QJsonObject>

HandlerDrawPanelMiniRect::HandlerDrawPanelMiniRect(HandleDrawPanelMiniBase *target)
    : m_target(target)
{ }

bool HandlerDrawPanelMiniRect::handle(quint32 actionCode, const QString &payload)
{
    if (!m_target)
        return false;
    switch (actionCode) {
    case DrawRectResize:
        return handleDrawrectResize(payload);
    case HScroll:
        m_target->onPresentHScrollView(PayloadNumbers::decimal(payload));
        return true;
    case VScroll:
        m_target->onPresentVScrollView(PayloadNumbers::decimal(payload));
        return true;
    case RequestState:
        m_target->onRequestPresentState();
        return true;
    default:
        return false;
    }
}

bool HandlerDrawPanelMiniRect::handleDrawrectResize(const QString &payload)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        TLOG_ERROR(QStringLiteral("Invalid response:%1.").arg(error.errorString()));
        return false;
    }
    const QJsonObject object = document.object();
    float rect[4];
    const char *keys[] = {"offsetX", "offsetY", "offsetWidth", "offsetHeight"};
    for (int i = 0; i < 4; ++i) {
        // A missing key, or a number no float holds, rejects the command.
        if (!PayloadNumbers::toFloat(object.value(QLatin1String(keys[i])), &rect[i]))
            return false;
    }
    m_target->onPresentContentRect(rect[0], rect[1], rect[2], rect[3]);
    return true;
}
