#include "popupwarningwidget.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kCardWidth = 420;
const char kFontFamilies[] = "\"Microsoft YaHei\", \"Noto Sans CJK SC\", sans-serif";

struct Theme
{
    const char *from;
    const char *to;
};

constexpr Theme kOrange{"#ffa64d", "#ff7a2f"};
constexpr Theme kBlue{"#5c9dff", "#3d6bff"};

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
    card->setFixedWidth(kCardWidth);

    m_header = new QFrame(card);
    m_header->setObjectName(QStringLiteral("wgtHeader"));
    m_title = new QLabel(title, m_header);
    m_title->setObjectName(QStringLiteral("lbTitle"));
    m_close = new QPushButton(QStringLiteral("×"), m_header);
    m_close->setObjectName(QStringLiteral("btnClose"));
    m_close->setCursor(Qt::PointingHandCursor);
    auto *headerLayout = new QHBoxLayout(m_header);
    headerLayout->setContentsMargins(20, 10, 10, 10);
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
    buttonLayout->setSpacing(20);
    buttonLayout->addStretch();
    buttonLayout->addWidget(m_ok);
    buttonLayout->addWidget(m_cancel);
    buttonLayout->addStretch();
    m_ok->setVisible(!okText.isEmpty());
    m_cancel->setVisible(!cancelText.isEmpty());
    m_buttonRow->setVisible(!okText.isEmpty() || !cancelText.isEmpty());

    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 0, 0, 20);
    cardLayout->setSpacing(16);
    cardLayout->addWidget(m_header);
    cardLayout->addWidget(m_tips);
    cardLayout->addWidget(m_buttonRow);
    m_tips->setContentsMargins(24, 4, 24, 4);

    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(card, 0, Qt::AlignHCenter);
    layout->addStretch();

    connect(m_ok, &QPushButton::clicked, this, &PopupWarningWidget::sigOkClicked);
    connect(m_cancel, &QPushButton::clicked, this, &PopupWarningWidget::sigCancelClicked);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);

    applyStyle();
}

void PopupWarningWidget::setColorStyle(int style)
{
    m_colorStyle = style == OrangeStyle ? OrangeStyle : BlueStyle;
    applyStyle();
    update();
}

void PopupWarningWidget::hideCloseButton()
{
    m_close->hide();
}

void PopupWarningWidget::applyStyle()
{
    const Theme &theme = m_colorStyle == OrangeStyle ? kOrange : kBlue;
    const QString gradient
        = QStringLiteral("qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %1, stop:1 %2)").arg(theme.from, theme.to);
    setStyleSheet(QStringLiteral("QFrame#wgtCard{background:#ffffff;border-radius:10px;}"
                                 "QFrame#wgtHeader{background:%1;border-top-left-radius:10px;"
                                 "border-top-right-radius:10px;}"
                                 "QLabel#lbTitle{color:#ffffff;font-size:16px;font-weight:bold;font-family:%3;}"
                                 "QPushButton#btnClose{color:#ffffff;background:transparent;border:none;"
                                 "font-size:20px;min-width:24px;}"
                                 "QLabel#lbTips{color:#333333;font-size:14px;font-family:%3;}"
                                 "QPushButton#btnOk{color:#ffffff;background:%1;border:none;border-radius:16px;"
                                 "min-width:110px;min-height:32px;font-size:14px;font-family:%3;}"
                                 "QPushButton#btnCancel{color:%2;background:#ffffff;border:1px solid %2;"
                                 "border-radius:16px;min-width:110px;min-height:32px;font-size:14px;font-family:%3;}")
                      .arg(gradient, QLatin1String(theme.to), QLatin1String(kFontFamilies)));
}

void PopupWarningWidget::paintEvent(QPaintEvent *)
{
    // The backdrop dims whatever the popup covers.
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 128));
}
