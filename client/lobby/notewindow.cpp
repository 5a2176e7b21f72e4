#include "notewindow.h"

#include <QBitmap>
#include <QCoreApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

namespace {

// What the note lies on. The lobby's dark translucent card darkens it to a
// grey near #3d3d3d: dark enough for light text, and not the black of a
// broken picture.
constexpr QRgb kOpaqueCard = 0xff909090;

} // namespace

NoteWindow::NoteWindow(QWidget *note, QWidget *owner)
    // The input shape of its window is empty: the window system hands every
    // click on it to the owner's window.
    : QWidget(owner, Qt::WindowTransparentForInput)
    , m_note(note)
{
    // Alone: Qt would make the owner's other children native windows too
    // (the web view; the dialogs, which would then stack over the note and
    // show black where they are translucent).
    const bool siblingsStay = QCoreApplication::testAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    setAttribute(Qt::WA_NativeWindow);
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings, siblingsStay);
    // And there, to the owner's widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Painted whole by itself (within its mask): a repaint inside it never
    // has the owner drawn, nor the owner's window flushed.
    setAttribute(Qt::WA_OpaquePaintEvent);
    note->setParent(this);
    note->move(0, 0);
    resize(note->size());
    note->installEventFilter(this);
    setVisible(!note->isHidden());
}

void NoteWindow::place(const QPoint &inOwner)
{
    // The cover lies on all of the owner, at its corner.
    move(inOwner);
}

void NoteWindow::setCornerRadius(int radius)
{
    m_cornerRadius = radius;
    shapeCard();
}

bool NoteWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_note) {
        switch (event->type()) {
        case QEvent::ShowToParent:
            // A hidden note's resize reaches it only as it shows.
            resize(m_note->size());
            show();
            // Above whatever native window the owner has made since.
            raise();
            break;
        case QEvent::HideToParent:
            hide();
            break;
        case QEvent::Resize:
            resize(m_note->size());
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void NoteWindow::shapeCard()
{
    // In the widget's own pixels: its window shares the owner's picture of
    // it, so a finer shape would show pixels that nothing of the note drew.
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
    QPainter painter(this);
    painter.fillRect(event->rect(), QColor::fromRgba(kOpaqueCard));
}
