/*
 * Shows a fixed set of pen colours as a grid of buttons, where a button's id is its index in the
 * colour table. A click stores the colour and hides the popup before the signal goes out, so
 * receivers already find both done.
 */
#include "popupcolor.h"

#include <QAbstractButton>
#include <QButtonGroup>

namespace {
constexpr int kColorCount = 6;
} // namespace

PopupColor::PopupColor(QWidget *parent)
    : PopupInterface(parent)
{
    QStringList names;
    for (int id = 0; id < kColorCount; ++id)
        names << QStringLiteral("btnColor%1").arg(id + 1);
    m_group = buildButtonGrid(QStringLiteral("PopupColor"), names, QSize(104, 65), 3, 2);
    // Checking a button from code does not emit idClicked, so the starting colour is set
    // separately below.
    m_group->button(1)->setChecked(true);
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
        m_color = colorOf(id);
        hide();
        emit sigPenColorChanged(m_color);
    });
    m_color = colorOf(1);
    emit sigPenColorChanged(m_color);
}

QColor PopupColor::colorOf(int id)
{
    static const QColor colors[kColorCount] = {QColor(241, 88, 88),  QColor(80, 163, 249), QColor(132, 239, 65),
                                               QColor(249, 242, 59), QColor(34, 34, 34),   QColor(255, 255, 255)};
    return id >= 0 && id < kColorCount ? colors[id] : QColor();
}

void PopupColor::setBackgroundColor(const QColor &color)
{
    PopupInterface::setBackgroundColor(color);
    restyleButtons(m_group, [](int id) { return QStringLiteral("color/color%1").arg(id + 1); });
}
