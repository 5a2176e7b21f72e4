#pragma once

#include <QStyledItemDelegate>

// Draws the items of a combo box's list flat: no focus frame, no selection
// highlight, the item under the pointer tinted in the accent colour.
class NoFocusFrameDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit NoFocusFrameDelegate(QObject *parent = nullptr);

    // true: the blue accent of the teacher's skin; false: the orange one.
    void setAccent(bool accent) { m_accent = accent; }
    bool accent() const { return m_accent; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    bool m_accent = true;
};
