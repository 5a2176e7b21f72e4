#include "popuppenwidthhighlighter.h"

#include "util/screenscale.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Font family, size and line height filled in.
QString withFont(const QString &style)
{
    return style.arg(kUiFontFamily).arg(dpiScaledMin(12)).arg(dpiScaledHeight(17));
}
} // namespace

PopupPenWidthHighlighter::PopupPenWidthHighlighter(QWidget *parent, double width, double maximumWidth, int setupDelayMs)
    : PopupInterface(parent)
    , m_width(std::isfinite(width) ? width : 1.0)
    , m_maximumWidth(std::isfinite(maximumWidth) ? qBound(1.0, maximumWidth, 1000.0) : 1.0)
{
    setObjectName(QStringLiteral("PopupPenWidthHighlighter"));
    setWindowTitle(QStringLiteral("Form"));
    resize(184, 165);
    auto *outer = new QHBoxLayout(this);
    outer->setObjectName(QStringLiteral("horizontalLayout"));
    outer->setSpacing(0);
    outer->setContentsMargins(4, 0, 4, 2);
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("content"));
    outer->addWidget(m_content);
    auto *column = new QVBoxLayout(m_content);
    column->setObjectName(QStringLiteral("verticalLayout_3"));
    column->setSpacing(10);
    column->setContentsMargins(15, 10, 19, 10);
    m_labelPenWidth = new QLabel(QStringLiteral("画笔大小："), m_content);
    m_labelPenWidth->setObjectName(QStringLiteral("labelPenWidth"));
    m_slider = new QSlider(Qt::Horizontal, m_content);
    m_slider->setObjectName(QStringLiteral("sliderPenWidth"));
    m_line = new QFrame(m_content);
    m_line->setObjectName(QStringLiteral("line"));
    m_line->setFrameShape(QFrame::HLine);
    m_line->setFrameShadow(QFrame::Sunken);
    m_labelHighlighter = new QLabel(QStringLiteral("荧光笔模式："), m_content);
    m_labelHighlighter->setObjectName(QStringLiteral("labelHighlighter"));
    m_btnHighlighter = new QPushButton(QStringLiteral("PushButton"), m_content);
    m_btnHighlighter->setObjectName(QStringLiteral("btnHighlighter"));
    m_btnHighlighter->setSizeIncrement(150, 30);
    const QList<QWidget *> rows {m_labelPenWidth, m_slider, m_line, m_labelHighlighter, m_btnHighlighter};
    for (QWidget *widget : rows)
        column->addWidget(widget);

    QTimer::singleShot(setupDelayMs, this, &PopupPenWidthHighlighter::finishSetup);
}

void PopupPenWidthHighlighter::setColors(const QString &grooveColor, const QString &lineColor)
{
    m_grooveColor = grooveColor;
    m_lineColor = lineColor;
}

void PopupPenWidthHighlighter::applyStyles()
{
    const QString labelStyle = withFont(QStringLiteral(
        "QLabel{font-size:%2px;color:rgba(170,170,170,1);line-height:%3px;font-weight:400;font-family: \"%1\";}"));
    m_labelPenWidth->setStyleSheet(labelStyle);
    m_labelHighlighter->setStyleSheet(labelStyle);
    m_slider->setStyleSheet(
        QStringLiteral("QSlider::groove:horizontal {border: none;height: 6px;background: %1;border-radius: 3px;}"
                       "QSlider::handle:horizontal {width: 16px;background: rgba(221,221,221,1);"
                       "margin: -5px 0px -5px 0px;border-radius: 8px;}")
            .arg(m_grooveColor));
    m_slider->setFixedHeight(16);
    m_line->setStyleSheet(
        QStringLiteral("background-color: %1; border: none; min-height: 1px;max-height: 1px;").arg(m_lineColor));
}

void PopupPenWidthHighlighter::finishSetup()
{
    resize(dpiScaledQSize(QSize(184, 165)));
    applyStyles();
    slotChangeHighLighter();
    const int maximum = int(m_maximumWidth);
    m_slider->setRange(1, maximum);
    m_slider->setValue(int(qBound(1.0, m_width, m_maximumWidth)));
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
        m_width = value;
        emit sigPenWidthChanged(m_width);
    });
    connect(m_btnHighlighter, &QPushButton::clicked, this, &PopupPenWidthHighlighter::slotChangeHighLighter);
    m_btnHighlighter->setFixedHeight(dpiScaledHeight(30));
    m_content->layout()->setContentsMargins(dpiScaledWidth(15), dpiScaledHeight(15), dpiScaledWidth(15),
                                            dpiScaledHeight(20));
    m_slider->installEventFilter(this);
    castToolbarShadow(m_content);
}

void PopupPenWidthHighlighter::slotChangeHighLighter()
{
    m_highlighter = !m_highlighter;
    if (m_highlighter) {
        m_btnHighlighter->setText(QStringLiteral("停用荧光笔"));
        m_btnHighlighter->setStyleSheet(withFont(QStringLiteral(
            "QPushButton{border-radius:2px;border:0px solid rgba(225,225,225,1);font-family:\"%1\";font-size:%2px;"
            "font-weight:400;line-height:%3px;color:rgba(221,221,221,1);background: qlineargradient(spread:pad, "
            "x1:0, y1:0, x2:1, y2:0, stop:0 rgba(70,69,255,1), stop:1 rgba(129,107,255,1));}"
            "QPushButton:hover{background: qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:0, stop:0 "
            "rgba(38,39,246,1), stop:1 rgba(106,80,252,1));box-shadow:0px 2px 5px 0px rgba(227,174,0,1);}"
            "QPushButton:pressed{background: qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:0, stop:0 "
            "rgba(20,19,240,1), stop:1 rgba(84,56,246,1));border-style: inset;}")));
    } else {
        m_btnHighlighter->setText(QStringLiteral("启用荧光笔"));
        m_btnHighlighter->setStyleSheet(withFont(QStringLiteral(
            "QPushButton{border-radius:2px;border:0px solid rgba(225,225,225,1);font-family:\"%1\";font-size:%2px;"
            "font-weight:400;line-height:%3px;color:rgba(255,255,255,1);background: rgba(104,105,113,1);}")));
    }
    emit sigUseHighlighter(m_highlighter);
}

bool PopupPenWidthHighlighter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_slider && event->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && m_slider->width() > 0) {
        // A press on the groove jumps there rather than stepping towards it.
        const int x = static_cast<QMouseEvent *>(event)->pos().x();
        const int value = m_slider->minimum() + int(double(x) / m_slider->width() * int(m_maximumWidth));
        if (value != m_slider->sliderPosition())
            m_slider->setValue(value);
    }
    return PopupInterface::eventFilter(watched, event);
}
