#include "popupwarningwidget.h"

#include "util/screenscale.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <QVariant>

namespace {

constexpr int kCardWidth = 420;

// Both themes in one sheet, picked by the popup's "orange" property; sizes in
// pxSize follow the screen.
const char kStyleSheet[] = R"(
QFrame#wgtCard { background: #ffffff; border-radius: 10pxSize; }
QFrame#wgtHeader { border-top-left-radius: 10pxSize; border-top-right-radius: 10pxSize;
    background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #5c9dff, stop:1 #3d6bff); }
PopupWarningWidget[orange="true"] QFrame#wgtHeader {
    background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #ffa64d, stop:1 #ff7a2f); }
QLabel#lbTitle { color: #ffffff; font-size: 16pxSize; font-weight: bold; }
QPushButton#btnClose { color: #ffffff; background: transparent; border: none; font-size: 20pxSize; min-width: 24pxSize; }
QLabel#lbTips { color: #333333; font-size: 14pxSize; }
QPushButton#btnOk, QPushButton#btnCancel { border-radius: 16pxSize; min-width: 110pxSize; min-height: 32pxSize;
    font-size: 14pxSize; }
QPushButton#btnOk { color: #ffffff; border: none;
    background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #5c9dff, stop:1 #3d6bff); }
PopupWarningWidget[orange="true"] QPushButton#btnOk {
    background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #ffa64d, stop:1 #ff7a2f); }
QPushButton#btnCancel { color: #3d6bff; background: #ffffff; border: 1pxSize solid #3d6bff; }
PopupWarningWidget[orange="true"] QPushButton#btnCancel { color: #ff7a2f; border-color: #ff7a2f; }
QWidget { font-family: "Microsoft YaHei", "Noto Sans CJK SC", sans-serif; }
)";

} // namespace

PopupWarningWidget::PopupWarningWidget(const QString &title, const QString &tips, const QString &okText,
                                       const QString &cancelText, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PopupWarningWidget"));
    setAttribute(Qt::WA_StyledBackground, false);
    if (parent) {
        resize(parent->size());
        move(0, 0);
    }

    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("wgtCard"));
    card->setFixedWidth(scaledWidth(kCardWidth));

    m_header = new QFrame(card);
    m_header->setObjectName(QStringLiteral("wgtHeader"));
    m_title = new QLabel(title, m_header);
    m_title->setObjectName(QStringLiteral("lbTitle"));
    m_close = new QPushButton(QStringLiteral("×"), m_header);
    m_close->setObjectName(QStringLiteral("btnClose"));
    m_close->setCursor(Qt::PointingHandCursor);
    auto *headerLayout = new QHBoxLayout(m_header);
    headerLayout->setContentsMargins(scaledWidth(20), scaledWidth(10), scaledWidth(10), scaledWidth(10));
    headerLayout->addWidget(m_title, 1);
    headerLayout->addWidget(m_close);

    m_tips = new QLabel(tips, card);
    m_tips->setObjectName(QStringLiteral("lbTips"));
    m_tips->setWordWrap(true);
    m_tips->setAlignment(Qt::AlignCenter);

    m_buttonRow = new QWidget(card);
    m_buttonRow->setObjectName(QStringLiteral("wgtButtons"));
    m_ok = new QPushButton(okText, m_buttonRow);
    m_ok->setObjectName(QStringLiteral("btnOk"));
    m_cancel = new QPushButton(cancelText, m_buttonRow);
    m_cancel->setObjectName(QStringLiteral("btnCancel"));
    auto *buttonLayout = new QHBoxLayout(m_buttonRow);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->setSpacing(scaledWidth(20));
    buttonLayout->addStretch();
    buttonLayout->addWidget(m_ok);
    buttonLayout->addWidget(m_cancel);
    buttonLayout->addStretch();
    m_ok->setVisible(!okText.isEmpty());
    m_cancel->setVisible(!cancelText.isEmpty());
    m_buttonRow->setVisible(!okText.isEmpty() || !cancelText.isEmpty());

    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 0, 0, scaledWidth(20));
    cardLayout->setSpacing(scaledWidth(16));
    cardLayout->addWidget(m_header);
    cardLayout->addWidget(m_tips);
    cardLayout->addWidget(m_buttonRow);
    m_tips->setContentsMargins(scaledWidth(24), scaledWidth(4), scaledWidth(24), scaledWidth(4));

    // Stretches rather than an alignment, so the wrapped tips get the height
    // they need at the card's width.
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(card);
    row->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addLayout(row);
    layout->addStretch();

    connect(m_ok, &QPushButton::clicked, this, &PopupWarningWidget::sigOkClicked);
    connect(m_cancel, &QPushButton::clicked, this, &PopupWarningWidget::sigCancelClicked);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);

    setProperty("orange", false);
    setStyleSheet(scaleStyleSheet(QString::fromLatin1(kStyleSheet)));
}

void PopupWarningWidget::setColorStyle(int theme)
{
    m_colorStyle = theme == OrangeStyle ? OrangeStyle : BlueStyle;
    setProperty("orange", m_colorStyle == OrangeStyle);
    // A changed property only shows once the styled widgets are polished anew.
    for (QWidget *widget :
         {static_cast<QWidget *>(m_header), static_cast<QWidget *>(m_ok), static_cast<QWidget *>(m_cancel)}) {
        style()->unpolish(widget);
        style()->polish(widget);
    }
    update();
}

void PopupWarningWidget::hideCloseButton()
{
    m_close->hide();
}

void PopupWarningWidget::paintEvent(QPaintEvent *)
{
    // The backdrop dims whatever the popup covers.
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 128));
}
