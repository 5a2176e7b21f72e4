#include "popuppenwidth.h"

#include <QAbstractButton>
#include <QButtonGroup>

PopupPenWidth::PopupPenWidth(QWidget *parent, int type, double value1, double value2, double value3)
    : PopupInterface(parent)
    , m_value(value2)
    , m_values {value1, value2, value3}
    , m_type(type)
{
    m_group = buildButtonGrid(QStringLiteral("PopupPenWidth"),
                              {QStringLiteral("btnLine1"), QStringLiteral("btnLine2"), QStringLiteral("btnLine3")},
                              QSize(104, 36), 3, 1);
    m_group->button(1)->setChecked(true);
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
        m_value = m_values[id];
        hide();
        emit sigPenWidthChanged(m_value);
    });
    emit sigPenWidthChanged(m_value);
}

void PopupPenWidth::setBackgroundColor(const QColor &color)
{
    PopupInterface::setBackgroundColor(color);
    const QString prefix = m_type == 1 ? QStringLiteral("color/line") : QStringLiteral("font/font");
    restyleButtons(m_group, [prefix](int id) { return prefix + QString::number(id + 1); });
}
