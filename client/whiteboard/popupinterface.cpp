#include "popupinterface.h"

#include "util/screenscale.h"
#include "whiteboardresources.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

PopupInterface::PopupInterface(QWidget *parent)
    : BoxShadowWidget(parent)
{
    setWindowFlag(Qt::FramelessWindowHint);
    setAutoFillBackground(true);
    QPalette transparent = palette();
    transparent.setColor(QPalette::Window, QColor(0, 0, 0, 0));
    setPalette(transparent);
}

void PopupInterface::setBoxColor(const QColor &color)
{
    m_boxColor = color;
    update();
}

void PopupInterface::setBackgroundColor(const QColor &color)
{
    m_backgroundColor = color;
}

void PopupInterface::arrangeButtons(QButtonGroup *group, int width, int height, int columns, int rows)
{
    if (!group || columns <= 0 || rows <= 0)
        return;
    const int cellWidth = (width - 5 * (columns + 1)) / columns;
    const int cellHeight = (height - 5 * (rows + 1)) / rows;
    const int side = qMax(0, qMin(cellWidth, cellHeight));
    for (QAbstractButton *button : group->buttons()) {
        const int id = group->id(button);
        if (id < 0)
            continue;
        const int column = id % columns;
        const int row = id / columns;
        button->setFixedSize(side, side);
        button->move(5 + column * (cellWidth + 5), 5 + row * (cellHeight + 5));
    }
}

QPolygon PopupInterface::boxOutline() const
{
    const QRect r = rect();
    const int t = shadowWidth(0);
    const int b = shadowWidth(1);
    const int s = shadowWidth(2);
    const int w = r.width();
    const int tip = r.height() / 9;
    QPolygon outline;
    outline << QPoint(r.left() + s, r.top() + t) << QPoint(w - s, r.top() + t) << QPoint(w - s, tip - 3)
            << QPoint(w - s + 4, tip) << QPoint(w - s, tip + 4) << QPoint(w - s, r.bottom() - b - t)
            << QPoint(r.left() + s, r.bottom() - b - t);
    return outline;
}

void PopupInterface::leaveEvent(QEvent *event)
{
    if (!m_pinned)
        hide();
    BoxShadowWidget::leaveEvent(event);
}

void PopupInterface::paintEvent(QPaintEvent *event)
{
    BoxShadowWidget::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(m_boxColor);
    painter.setBrush(m_boxColor);
    painter.drawPolygon(boxOutline());
}

void PopupInterface::castToolbarShadow(QWidget *content)
{
    setShadowColor(QColor(0, 0, 0, 127));
    setShadowWidths(0, 2, 4);
    addShadowWidget(content);
}

QButtonGroup *PopupInterface::buildButtonGrid(const QString &formName, const QStringList &buttonNames,
                                              const QSize &formSize, int columns, int rows)
{
    ensureWhiteboardResources();
    setObjectName(formName);
    setWindowTitle(QStringLiteral("Form"));
    auto *layout = new QHBoxLayout(this);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    layout->setContentsMargins(4, 0, 4, 2);
    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("content"));
    layout->addWidget(content);

    auto *group = new QButtonGroup(this);
    for (int id = 0; id < buttonNames.size(); ++id) {
        auto *button = new QPushButton(content);
        button->setObjectName(buttonNames.at(id));
        button->setCheckable(true);
        button->setFixedSize(24, 24);
        group->addButton(button, id);
    }
    resize(dpiScaledQSize(formSize));
    arrangeButtons(group, width() - 5, height(), columns, rows);
    castToolbarShadow(content);
    return group;
}

void PopupInterface::restyleButtons(QButtonGroup *group, const std::function<QString(int id)> &imageName)
{
    const QColor &c = m_backgroundColor;
    const QString colorText = QStringLiteral("%1,%2,%3,%4").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
    for (QAbstractButton *button : group->buttons()) {
        const QString name = button->objectName();
        const QString image = imageName(group->id(button));
        button->setStyleSheet(
            QStringLiteral("QPushButton#%1{background-color: rgba(0,0,0,0);border-image:url(:/images/%2.png) "
                           "no-repeat center center;border: none;}")
                .arg(name, image)
            + QStringLiteral("QPushButton#%1:hover{background-color: rgba(%2);border-image:url(:/images/%3.png) "
                             "no-repeat center center;border: none;}")
                  .arg(name, colorText, image)
            + QStringLiteral("QPushButton#%1:checked{background-color: rgba(%2);border-image:url(:/images/%3.png) "
                             "no-repeat center center;border: none;}")
                  .arg(name, colorText, image));
    }
}
