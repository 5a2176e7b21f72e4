#include "popupwidget.h"

#include "util/screenscale.h"
#include "whiteboardresources.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
const QString kLabelStyle = QStringLiteral("QLabel{font-size:%1px;font-family:%2;color:%3;}");
const QString kIconStyle = QStringLiteral("QLabel{image:url(%1);}");

QString labelStyle(const QString &color)
{
    return kLabelStyle.arg(dpiScaledWidth(12)).arg(QStringLiteral("Microsoft YaHei"), color);
}

QLabel *makeLabel(QWidget *parent, const char *name, const QString &text = QString())
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

QHBoxLayout *row(const char *name, std::initializer_list<QWidget *> widgets)
{
    auto *layout = new QHBoxLayout;
    layout->setObjectName(QLatin1String(name));
    layout->setSpacing(4);
    for (QWidget *widget : widgets)
        layout->addWidget(widget);
    layout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    return layout;
}
} // namespace

PopupWidget::PopupWidget(QWidget *parent)
    : PopupInterface(parent)
{
    ensureWhiteboardResources();
    buildForm();
    setWindowFlag(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setBoxColor(QColor(74, 75, 83));
    m_tipInset = dpiScaledWidth(4);
    m_pointerWidth = dpiScaledWidth(10);
    m_boxInset = dpiScaledWidth(6) + dpiScaledWidth(4);
    m_radius = dpiScaledWidth(4);

    for (QLabel *caption : {m_lbDelay, m_lbState, m_lbLoss, m_lbWidth})
        caption->setStyleSheet(labelStyle(QStringLiteral("rgba(187,187,187,1)")));
    setFixedSize(dpiScaledSize(190, 206));
    m_lbStateLogo->setFixedSize(dpiScaledSize(12, 12));
    m_lbWidthRxLogo->setFixedSize(dpiScaledSize(18, 19));
    m_lbWidthTxLogo->setFixedSize(dpiScaledSize(18, 19));
    m_lbWidth->setMinimumHeight(dpiScaledWidth(19));
    m_lbWidthRxLogo->setStyleSheet(kIconStyle.arg(QStringLiteral(":/newimages/newimages/netstate_rx.png")));
    m_lbWidthTxLogo->setStyleSheet(kIconStyle.arg(QStringLiteral(":/newimages/newimages/netstate_tx.png")));
    m_lbWidthTxText->setStyleSheet(labelStyle(gradeColor(Good)));
    m_lbWidthRxText->setStyleSheet(labelStyle(gradeColor(Good)));
    m_lbNoNet->setFixedSize(dpiScaledSize(148, 147));
    m_lbNoNet->setStyleSheet(kIconStyle.arg(QStringLiteral(":/newimages/newimages/netstate_no.png")));
    m_stack->setCurrentWidget(m_noNetworkPage);
    m_arrowX = (width() - m_pointerWidth) / 2;
    m_arrowY = (height() - m_pointerWidth) / 2;
    scaleFixedSpacers();
}

void PopupWidget::buildForm()
{
    setObjectName(QStringLiteral("PopupWidget"));
    setWindowTitle(QStringLiteral("Form"));
    resize(399, 358);
    auto *outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout"));
    // Inside the painted box: the box inset and a little air.
    outer->setContentsMargins(14, 14, 14, 14);
    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("stackedWidget"));
    outer->addWidget(m_stack);

    m_page = new QWidget;
    m_page->setObjectName(QStringLiteral("page"));
    m_lbState = makeLabel(m_page, "lbState", QStringLiteral("网络状态："));
    m_lbStateLogo = makeLabel(m_page, "lbStateLogo");
    m_lbStateText = makeLabel(m_page, "lbStateText");
    auto *figures = new QWidget(m_page);
    figures->setObjectName(QStringLiteral("widget_3"));
    figures->setAttribute(Qt::WA_StyledBackground);
    figures->setStyleSheet(
        QStringLiteral("QWidget#widget_3{border-top:1px solid #585858;border-bottom:1px solid #585858;}"));
    m_lbDelay = makeLabel(figures, "lbDelay", QStringLiteral("网络延时："));
    m_lbDelayText = makeLabel(figures, "lbDelayText");
    m_lbLoss = makeLabel(figures, "lbLoss", QStringLiteral("网络拥堵："));
    m_lbLossText = makeLabel(figures, "lbLossText");
    auto *figureRows = new QVBoxLayout(figures);
    figureRows->setObjectName(QStringLiteral("verticalLayout_3"));
    figureRows->setContentsMargins(0, 8, 0, 8);
    figureRows->addLayout(row("horizontalLayout_2", {m_lbDelay, m_lbDelayText}));
    figureRows->addLayout(row("horizontalLayout_3", {m_lbLoss, m_lbLossText}));
    m_lbWidth = makeLabel(m_page, "lbWidth", QStringLiteral("网络带宽："));
    m_lbWidthTxLogo = makeLabel(m_page, "lbWidthTxLogo");
    m_lbWidthTxText = makeLabel(m_page, "lbWidthTxText");
    m_lbWidth2 = makeLabel(m_page, "lbWidth2");
    m_lbWidthRxLogo = makeLabel(m_page, "lbWidthRxLogo");
    m_lbWidthRxText = makeLabel(m_page, "lbWidthRxText");
    for (QLabel *label : {m_lbWidth, m_lbWidthTxText, m_lbWidthRxText})
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto *rows = new QVBoxLayout(m_page);
    rows->setObjectName(QStringLiteral("verticalLayout_2"));
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    rows->addLayout(row("horizontalLayout", {m_lbState, m_lbStateLogo, m_lbStateText}));
    rows->addWidget(figures);
    rows->addLayout(row("horizontalLayout_4", {m_lbWidth, m_lbWidthTxLogo, m_lbWidthTxText}));
    rows->addLayout(row("horizontalLayout_5", {m_lbWidth2, m_lbWidthRxLogo, m_lbWidthRxText}));
    auto *bottom = new QSpacerItem(20, 4, QSizePolicy::Minimum, QSizePolicy::Fixed);
    rows->addItem(bottom);
    m_stack->addWidget(m_page);

    m_noNetworkPage = new QWidget;
    m_noNetworkPage->setObjectName(QStringLiteral("page_2"));
    m_lbNoNet = makeLabel(m_noNetworkPage, "lbNoNet");
    auto *centre = new QVBoxLayout(m_noNetworkPage);
    centre->setObjectName(QStringLiteral("verticalLayout_4"));
    centre->addWidget(m_lbNoNet, 0, Qt::AlignCenter);
    m_stack->addWidget(m_noNetworkPage);
}

void PopupWidget::scaleFixedSpacers()
{
    for (QLayout *layout : m_stack->findChildren<QLayout *>()) {
        if (layout->objectName().isEmpty())
            continue;
        for (int i = 0; i < layout->count(); ++i) {
            QSpacerItem *spacer = layout->itemAt(i)->spacerItem();
            if (!spacer)
                continue;
            const QSizePolicy policy = spacer->sizePolicy();
            if (policy.horizontalPolicy() != QSizePolicy::Fixed && policy.verticalPolicy() != QSizePolicy::Fixed)
                continue;
            const QSize size = spacer->sizeHint();
            spacer->changeSize(dpiScaledWidth(size.width()), dpiScaledWidth(size.height()), policy.horizontalPolicy(),
                               policy.verticalPolicy());
        }
        layout->invalidate();
    }
}

PopupWidget::Grade PopupWidget::lossGrade(int lossPercent)
{
    return lossPercent <= 10 ? Good : lossPercent <= 20 ? Normal : Bad;
}

PopupWidget::Grade PopupWidget::delayGrade(int delayMs)
{
    return delayMs <= 30 ? Good : delayMs <= 60 ? Normal : Bad;
}

QString PopupWidget::gradeColor(Grade grade)
{
    switch (grade) {
    case Good:
        return QStringLiteral("rgba(117,222,52,1)");
    case Normal:
        return QStringLiteral("rgba(255,187,48,1)");
    case Bad:
        break;
    }
    return QStringLiteral("rgba(255,94,94,1)");
}

void PopupWidget::setNetworkState(int txKBitRate, int rxKBitRate, int packetLossRate, int delay)
{
    const Grade loss = lossGrade(packetLossRate);
    const Grade lag = delayGrade(delay);
    const Grade quality = qMax(loss, lag);
    static const char *const words[] = {"很好", "一般", "糟糕"};
    static const char *const icons[] = {"netstate_good", "netstate_normal", "netstate_bad"};
    m_lbStateLogo->setStyleSheet(
        kIconStyle.arg(QStringLiteral(":/newimages/newimages/%1.png").arg(QLatin1String(icons[quality]))));
    m_lbStateText->setStyleSheet(labelStyle(gradeColor(quality)));
    m_lbStateText->setText(QString::fromUtf8(words[quality]));

    // Kilobits to kilobytes.
    m_lbWidthTxText->setText(QStringLiteral("%1KB/S").arg(txKBitRate * 0.125, 0, 'f', 2));
    m_lbWidthRxText->setText(QStringLiteral("%1KB/S").arg(rxKBitRate * 0.125, 0, 'f', 2));

    m_lbLossText->setText(QStringLiteral("%1%").arg(packetLossRate));
    m_lbLossText->setStyleSheet(labelStyle(gradeColor(loss)));
    // Both bandwidth rows start at the same place: the caption's width as
    // laid out now, with the new texts.
    m_page->layout()->activate();
    m_lbWidth2->setFixedWidth(m_lbWidth->width());
    m_lbDelayText->setText(QStringLiteral("%1ms").arg(delay));
    m_lbDelayText->setStyleSheet(labelStyle(gradeColor(lag)));
}

void PopupWidget::setNetworkAvailable(bool available)
{
    m_stack->setCurrentWidget(available ? m_page : m_noNetworkPage);
}

void PopupWidget::setArrowDirection(int edge)
{
    m_arrowEdge = edge;
    update();
}

void PopupWidget::setArrowPosition(int offset)
{
    m_arrowOffset = offset;
    update();
}

void PopupWidget::paintEvent(QPaintEvent *)
{
    const int w = width();
    const int h = height();
    const int i = m_boxInset;
    const int t = m_tipInset;
    const int p = m_pointerWidth;
    const int a = m_arrowX + m_arrowOffset;
    const int b = m_arrowY;
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addRoundedRect(QRectF(i, i, w - 2 * i, h - 2 * i), m_radius, m_radius);
    QPolygonF pointer;
    switch (m_arrowEdge) {
    case ArrowTop:
        pointer << QPointF(a, i) << QPointF(a + p / 2.0, t) << QPointF(a + p, i);
        break;
    case ArrowLeft:
        pointer << QPointF(i, b) << QPointF(t, b + p / 2.0) << QPointF(i, b + p);
        break;
    case ArrowRight:
        pointer << QPointF(w - i, b) << QPointF(w - t, b + p / 2.0) << QPointF(w - i, b + p);
        break;
    case ArrowBottom:
        pointer << QPointF(a, h - i) << QPointF(a + p / 2.0, h - t) << QPointF(a + p, h - i);
        break;
    default:
        break;
    }
    if (!pointer.isEmpty())
        path.addPolygon(pointer);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(boxColor());
    painter.drawPath(path);
}
