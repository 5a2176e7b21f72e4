#include "popuptext.h"

#include "util/screenscale.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

PopupText::PopupText(const QString &text, QWidget *parent)
    : PopupInterface(parent)
{
    setWindowFlag(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    m_tipGap = dpiScaledWidth(4);
    m_pointerBase = dpiScaledWidth(10);
    m_pointerHeight = dpiScaledWidth(6);
    m_radius = dpiScaledWidth(4);
    m_bodyInset = m_pointerHeight + m_tipGap;
    m_labelMargin = dpiScaledWidth(4) + m_bodyInset;

    m_label = new QLabel(this);
    m_label->setStyleSheet(QStringLiteral("background:rgba(0,0,0,0);font-size:%1px;font-family:\"%2\";font-weight:400;"
                                          "margin-left:4px;margin-right:4px;color:rgba(255,255,255,1);"
                                          "line-height:17px;")
                               .arg(dpiScaledWidth(12))
                               .arg(QStringLiteral("Microsoft YaHei")));
    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(m_labelMargin, m_labelMargin, m_labelMargin, m_labelMargin);
    layout->addWidget(m_label);
    setText(text);
}

void PopupText::setText(const QString &text)
{
    m_label->setText(text);
    m_label->adjustSize();
    setFixedSize(m_label->width() + 2 * m_labelMargin, m_label->height() + 2 * m_labelMargin);
    m_arrowX = (width() - m_pointerBase) / 2;
    m_arrowY = (height() - m_pointerBase) / 2;
    update();
}

void PopupText::setArrowDirection(int direction)
{
    m_arrowDirection = direction;
    update();
}

void PopupText::setArrowPosition(int offset)
{
    m_arrowOffset = offset;
    update();
}

PopupText *PopupText::setStartColor(const QColor &color)
{
    m_startColor = color;
    update();
    return this;
}

PopupText *PopupText::setEndColor(const QColor &color)
{
    m_endColor = color;
    update();
    return this;
}

void PopupText::paintEvent(QPaintEvent *)
{
    const int e = m_bodyInset;
    const int a = m_tipGap;
    const int b = m_pointerBase;
    const int w = width();
    const int h = height();
    const int x0 = m_arrowX + m_arrowOffset;
    const int y0 = m_arrowY;

    QPainterPath path;
    const QRectF body(e, e, w - 2 * e, h - 2 * e);
    path.addRoundedRect(body, m_radius, m_radius);
    QPolygonF pointer;
    switch (m_arrowDirection) {
    case ArrowTop:
        pointer << QPointF(x0, e) << QPointF(x0 + b / 2, a) << QPointF(x0 + b, e);
        break;
    case ArrowLeft:
        pointer << QPointF(e, y0) << QPointF(a, y0 + b / 2) << QPointF(e, y0 + b);
        break;
    case ArrowRight:
        pointer << QPointF(w - e, y0) << QPointF(w - a, y0 + b / 2) << QPointF(w - e, y0 + b);
        break;
    case ArrowBottom:
        pointer << QPointF(x0, h - e) << QPointF(x0 + b / 2, h - a) << QPointF(x0 + b, h - e);
        break;
    default:
        break;
    }
    if (!pointer.isEmpty()) {
        QPainterPath triangle;
        triangle.addPolygon(pointer);
        triangle.closeSubpath();
        path = path.united(triangle);
    }

    QLinearGradient gradient(body.topLeft(), body.topRight());
    gradient.setColorAt(0, m_startColor);
    gradient.setColorAt(1, m_endColor);
    gradient.setSpread(QGradient::PadSpread);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawPath(path);
}
