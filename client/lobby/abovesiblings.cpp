#include "abovesiblings.h"

#include <QChildEvent>
#include <QTimer>
#include <QWidget>

AboveSiblings::AboveSiblings(QWidget *widget)
    : QObject(widget)
    , m_widget(widget)
{
    QWidget *parent = widget->parentWidget();
    if (!parent)
        return;
    parent->installEventFilter(this);
    for (QObject *sibling : parent->children()) {
        if (sibling->isWidgetType() && sibling != widget)
            sibling->installEventFilter(this);
    }
}

bool AboveSiblings::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_widget->parentWidget()) {
        if (event->type() == QEvent::ChildAdded) {
            QObject *child = static_cast<QChildEvent *>(event)->child();
            if (child->isWidgetType() && child != m_widget) {
                child->installEventFilter(this);
                // A new child starts above the others.
                raiseLater();
            }
        }
    } else if (event->type() == QEvent::Show || event->type() == QEvent::ZOrderChange) {
        raiseLater();
    }
    return QObject::eventFilter(watched, event);
}

void AboveSiblings::raiseLater()
{
    // After the sibling's own show and raise have run.
    if (m_raiseQueued)
        return;
    m_raiseQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_raiseQueued = false;
        if (!m_widget->isHidden())
            m_widget->raise();
    });
}
