#include "notewindow.h"

#include "desktopcompositing.h"

#include <QBitmap>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

namespace {

// What the note lies on where nothing composites. The lobby's dark
// translucent card darkens it to a grey near #3d3d3d: dark enough for light
// text, and not the black of a broken picture.
constexpr QRgb kOpaqueCard = 0xff909090;

} // namespace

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

void NoteWindow::setCornerRadius(int radius)
{
    m_cornerRadius = radius;
    shapeCard();
}

void NoteWindow::followOwner()
{
    // Where Qt has put the owner, not where its native window is yet: one
    // shown again takes its new place only as it maps, after its Show event.
    move(m_owner->geometry().topLeft() + m_place);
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
        case QEvent::WindowStateChange:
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
    setVisible(m_owner->isVisible() && !m_owner->isMinimized() && m_note && !m_note->isHidden());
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

void NoteWindow::showEvent(QShowEvent *event)
{
    // Asked at every show: a compositing manager may have come or gone.
    chooseLook();
    QWidget::showEvent(event);
}

void NoteWindow::chooseLook()
{
    const bool opaque = !desktopComposites();
    if (opaque == m_opaqueCard)
        return;
    m_opaqueCard = opaque;
    shapeCard();
    update();
}

void NoteWindow::shapeCard()
{
    if (!m_opaqueCard) {
        clearMask();
        return;
    }
    QBitmap shape(size());
    shape.fill(Qt::color0);
    QPainter painter(&shape);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    painter.drawRoundedRect(rect(), m_cornerRadius, m_cornerRadius);
    painter.end();
    setMask(shape);
}

void NoteWindow::resizeEvent(QResizeEvent *event)
{
    shapeCard();
    QWidget::resizeEvent(event);
}

void NoteWindow::paintEvent(QPaintEvent *event)
{
    if (!m_opaqueCard)
        return;
    QPainter painter(this);
    painter.fillRect(event->rect(), QColor::fromRgba(kOpaqueCard));
}
