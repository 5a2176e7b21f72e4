/*
 * Restores the stacking order of a parent's kept children from event filters. The parent's filter
 * catches added children, those on the other children catch shows and restacks, and both end in
 * one queued pass that raises the kept widgets in list order.
 */
#include "abovesiblings.h"

#include <QChildEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>

AboveSiblings *AboveSiblings::of(QWidget *parent)
{
    // Direct children only, so that a keeper of some nested widget is not taken for this parent's.
    auto *keeper = parent->findChild<AboveSiblings *>(QString(), Qt::FindDirectChildrenOnly);
    return keeper ? keeper : new AboveSiblings(parent);
}

AboveSiblings::AboveSiblings(QWidget *parent)
    : QObject(parent)
    , m_parent(parent)
{
    parent->installEventFilter(this);
    // Children present already send no ChildAdded to the new filter.
    for (QObject *child : parent->children()) {
        if (child->isWidgetType())
            child->installEventFilter(this);
    }
}

bool AboveSiblings::isKept(const QObject *object) const
{
    return std::any_of(m_kept.cbegin(), m_kept.cend(),
                       [object](const QPointer<QWidget> &kept) { return kept == object; });
}

void AboveSiblings::keep(QWidget *widget)
{
    if (!widget || widget->parentWidget() != m_parent || isKept(widget))
        return;
    widget->removeEventFilter(this);
    // Widgets deleted since the last call have turned into null pointers here.
    m_kept.erase(std::remove(m_kept.begin(), m_kept.end(), nullptr), m_kept.end());
    m_kept.emplace_back(widget);
    raiseLater();
}

bool AboveSiblings::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_parent) {
        if (event->type() == QEvent::ChildAdded) {
            QObject *child = static_cast<QChildEvent *>(event)->child();
            if (child->isWidgetType() && !isKept(child)) {
                child->installEventFilter(this);
                // A new child starts above the others.
                raiseLater();
            }
        }
    } else if ((event->type() == QEvent::Show || event->type() == QEvent::ZOrderChange) && !isKept(watched)) {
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
    // With this as context, the call is dropped if the keeper is destroyed first. Several events
    // before it runs share one pass.
    QTimer::singleShot(0, this, [this] {
        m_raiseQueued = false;
        // Hidden ones too: shown again later, they are above what came meanwhile.
        for (const QPointer<QWidget> &kept : m_kept) {
            if (kept)
                kept->raise();
        }
    });
}
