#include "viewportsizehold.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QResizeEvent>

ViewportSizeHold::ViewportSizeHold(QAbstractScrollArea *area)
    : m_area(area)
    , m_viewport(area ? area->viewport() : nullptr)
{
    if (!m_viewport)
        return;
    m_minimum = m_viewport->minimumSize();
    m_maximum = m_viewport->maximumSize();
    m_held = m_viewport->size();
    m_viewport->setFixedSize(m_held);
    m_area->installEventFilter(this);
}

ViewportSizeHold::~ViewportSizeHold()
{
    if (!m_area || !m_viewport)
        return;
    m_area->removeEventFilter(this);
    m_viewport->setMinimumSize(m_minimum);
    m_viewport->setMaximumSize(m_maximum);
    // The area lays its viewport out now, before anything paints it.
    QEvent layout(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(m_area, &layout);
    // Of the same size as before, the viewport tells nothing itself; the
    // area that took other sizes meanwhile still hears of its viewport's.
    if (m_areaResized && m_viewport->size() == m_held) {
        QResizeEvent resized(m_held, m_held);
        QCoreApplication::sendEvent(m_viewport, &resized);
    }
}

bool ViewportSizeHold::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_area && event->type() == QEvent::Resize)
        m_areaResized = true;
    return QObject::eventFilter(watched, event);
}
