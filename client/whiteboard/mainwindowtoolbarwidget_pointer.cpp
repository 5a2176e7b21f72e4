// The toolbar's pointer: hover marks, popups that follow the pointer, clicks
// and the QR popup.
#include "mainwindowtoolbarwidget.h"

#include "popupinterface.h"
#include "popupqrcode.h"

#include <QCursor>
#include <QHoverEvent>
#include <QTabletEvent>

// Hover positions are relative to the bar, while followPointer() expects screen coordinates as the
// tablet handler has them. The base class gets the event even when the bar is locked.
bool MainWindowToolBarWidget::event(QEvent *event)
{
    if (event->type() == QEvent::HoverMove && !isLocked())
        followPointer(mapToGlobal(static_cast<QHoverEvent *>(event)->pos()));
    return BoxShadowWidget::event(event);
}

void MainWindowToolBarWidget::tabletEvent(QTabletEvent *event)
{
    if (event->type() == QEvent::TabletMove && !isLocked())
        followPointer(event->globalPos());
    BoxShadowWidget::tabletEvent(event);
}

// Under the lock, marks and popups stay as they are. Otherwise hover marks go, but the current
// tool keeps its own.
void MainWindowToolBarWidget::leaveEvent(QEvent *event)
{
    if (isLocked())
        return;
    for (ToolBarButtonWidget *button : qAsConst(m_buttons)) {
        if (!isCurrentTool(button))
            button->setState(ToolBarButtonWidget::Normal);
    }
    // The pointer may have left the bar for an open popup, so its real position decides which
    // popups stay.
    updatePopupsForCursor(QCursor::pos());
    BoxShadowWidget::leaveEvent(event);
}

void MainWindowToolBarWidget::followPointer(const QPoint &globalPos)
{
    hoverButton(buttonAt(globalPos));
    updatePopupsForCursor(globalPos);
}

ToolBarButtonWidget *MainWindowToolBarWidget::buttonAt(const QPoint &globalPos) const
{
    for (ToolBarButtonWidget *button : m_buttons) {
        if (button->containsGlobal(globalPos))
            return button;
    }
    return nullptr;
}

// With null, when the pointer is over no button, the hover marks are cleared. The current tool is
// skipped, or hovering would overwrite its selected state.
void MainWindowToolBarWidget::hoverButton(ToolBarButtonWidget *hovered)
{
    if (isLocked())
        return;
    for (ToolBarButtonWidget *button : qAsConst(m_buttons)) {
        // The camera opens on click only, so hovering does not mark it.
        if (button == m_btnCamera || isCurrentTool(button))
            continue;
        button->setState(button == hovered ? ToolBarButtonWidget::Hovered : ToolBarButtonWidget::Normal);
    }
}

// move() takes the parent's coordinates, hence the mapping. The popup ends 10 pixels left of the
// button: with the button at x 500 and a popup 200 wide, it goes to 290.
void MainWindowToolBarWidget::placePopup(ToolBarButtonWidget *button, PopupInterface *popup) const
{
    const QPoint buttonTopLeft = button->mapToGlobal(QPoint(0, 0));
    const QPoint inParent = popup->parentWidget() ? popup->parentWidget()->mapFromGlobal(buttonTopLeft) : buttonTopLeft;
    popup->move(inParent.x() - popup->width() - 10, inParent.y());
}

void MainWindowToolBarWidget::updatePopupsForCursor(const QPoint &globalPos)
{
    // A strip of the button widened towards its popup, so that the pointer
    // can cross from one to the other without closing the popup.
    auto reach = [](const QWidget *widget) {
        // For a button from x 100 to 131 the strip starts at 86, while the popup's last column is
        // 89, so no gap lies between them.
        const QPoint topLeft = widget->mapToGlobal(QPoint(0, 0));
        const QPoint bottomRight = widget->mapToGlobal(widget->rect().bottomRight());
        return QRect(topLeft.x() - 14, topLeft.y(), bottomRight.x() - topLeft.x() + 14, bottomRight.y() - topLeft.y());
    };
    for (auto it = m_popups.cbegin(); it != m_popups.cend(); ++it) {
        ToolBarButtonWidget *button = it.key();
        PopupInterface *popup = it.value();
        if (button == m_btnCamera)
            continue;
        // Placed at each move, so it follows a bar that has moved, and before the test below,
        // which uses the popup's position.
        placePopup(button, popup);
        const QRect r1 = reach(button);
        // The colour popup also opens over the colour swatch.
        const QRect r2 = button == m_btnPallete ? reach(m_wgtBox) : r1;
        // Over the strip the popup opens, over the popup itself it stays as it is, and elsewhere
        // it closes.
        if (r1.contains(globalPos) || r2.contains(globalPos)) {
            popup->show();
            popup->raise();
        } else if (!QRect(popup->mapToGlobal(QPoint(0, 0)), popup->size()).contains(globalPos)) {
            popup->hide();
        }
    }
}

// The button is known only through sender(), so a direct call does nothing.
void MainWindowToolBarWidget::onButtonClick()
{
    auto *button = qobject_cast<ToolBarButtonWidget *>(sender());
    if (!button)
        return;
    if (button == m_btnCamera && m_popups.contains(button) && m_popups.value(button)->isHidden())
        showQRCodePopup();
    setCurrentTool(button);
    emit sigButtonClicked(ToolBarButtonType(button->type()));
}

void MainWindowToolBarWidget::showQRCodePopup()
{
    PopupInterface *popup = m_popups.value(m_btnCamera);
    if (!popup)
        return;
    placePopup(m_btnCamera, popup);
    popup->show();
    popup->raise();
}

void MainWindowToolBarWidget::hideQRCodePopup(const QPoint &globalPos)
{
    PopupInterface *popup = m_popups.value(m_btnCamera);
    if (!popup)
        return;
    // Built from two corner points, both of which count as inside.
    const QRect onScreen(popup->mapToGlobal(QPoint(0, 0)), popup->mapToGlobal(popup->rect().bottomRight()));
    if (onScreen.contains(globalPos))
        return;
    popup->hide();
    if (auto *qr = qobject_cast<PopupQRCode *>(popup); qr && globalPos == QPoint(0, 0))
        qr->setUsed(true);
}
