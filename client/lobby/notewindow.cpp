#include "notewindow.h"

#include <QEvent>
#include <QTimer>

NoteWindow::NoteWindow(QWidget *note, QWidget *owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput)
    , m_owner(owner)
    , m_note(note)
{
    // The note's own translucency shows what lies below it, as over the owner.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    note->setParent(this);
    note->move(0, 0);
    resize(note->size());
    note->installEventFilter(this);
    owner->installEventFilter(this);
}

void NoteWindow::place(const QPoint &inOwner)
{
    m_place = inOwner;
    followOwner();
}

void NoteWindow::followOwner()
{
    move(m_owner->mapToGlobal(m_place));
}

bool NoteWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_note) {
        switch (event->type()) {
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
            showWithNote();
            break;
        case QEvent::Resize:
            resize(m_note->size());
            break;
        default:
            break;
        }
    } else if (watched == m_owner) {
        switch (event->type()) {
        case QEvent::Move:
            followOwner();
            break;
        case QEvent::Show:
            showWithNote();
            break;
        case QEvent::ZOrderChange:
            raiseLater();
            break;
        case QEvent::Hide:
            hide();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void NoteWindow::showWithNote()
{
    setVisible(m_owner->isVisible() && m_note && !m_note->isHidden());
}

void NoteWindow::raiseLater()
{
    if (m_raiseQueued)
        return;
    m_raiseQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_raiseQueued = false;
        if (isVisible())
            raise();
    });
}
