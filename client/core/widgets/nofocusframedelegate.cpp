/*
 * Paints items without calling the style, so the style's focus frame and selection highlight do
 * not appear. The width comes from the base class, while the height is a scaled 32 for each item.
 */
#include "widgets/nofocusframedelegate.h"

#include "util/screenscale.h"

#include <QPainter>

NoFocusFrameDelegate::NoFocusFrameDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{ }

void NoFocusFrameDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The item's focus state picks the colours, not its selection, so this also works in a view
    // that allows no selection.
    const bool focused = option.state.testFlag(QStyle::State_HasFocus);
    QColor text(102, 102, 102);
    QColor fill(Qt::white);
    if (focused) {
        fill = QColor(249, 249, 249);
        text = m_accent ? QColor(70, 69, 255) : QColor(255, 137, 46);
    }
    // The view goes on drawing other items with this painter, so its font and pen must be
    // restored.
    painter->save();
    painter->fillRect(option.rect, fill);
    QFont font = option.font;
    font.setFamily(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(scaledWidth(12));
    painter->setFont(font);
    painter->setPen(text);
    painter->drawText(option.rect.adjusted(scaledWidth(10), 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(Qt::DisplayRole).toString());
    painter->restore();
}

QSize NoFocusFrameDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), scaledWidth(32));
}
