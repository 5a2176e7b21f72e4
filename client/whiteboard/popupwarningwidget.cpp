#include "popupwarningwidget.h"

#include "popupfader.h"
#include "util/screenscale.h"
#include "widgets/imagelabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

PopupWarningWidget::PopupWarningWidget(const QString &title, const QString &tips, const QString &okText,
                                       const QString &cancelText, QWidget *parent)
    : WarningPopup(parent)
    , m_form(buildNoticePopupForm(this, QStringLiteral("PopupWarningWidget"), QSize(602, 522)))
{
    auto *tipsRow = new QHBoxLayout;
    addSpacer(tipsRow);
    tipsRow->addWidget(m_form.lblTips);
    addSpacer(tipsRow);
    m_form.contentLayout->addLayout(tipsRow);

    m_buttons = new QWidget(m_form.wgtContent);
    m_buttons->setObjectName(QStringLiteral("wgtButtons"));
    m_buttons->setStyleSheet(QStringLiteral("background:rgba(246,246,246,1);"));
    m_btnCancel = new QPushButton(QStringLiteral("取消"), m_buttons);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    m_btnCancel->setCursor(Qt::PointingHandCursor);
    m_form.btnOK->setParent(m_buttons);
    auto *buttonRow = new QHBoxLayout(m_buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    addSpacer(buttonRow);
    buttonRow->addWidget(m_btnCancel);
    addSpacer(buttonRow, 20);
    buttonRow->addWidget(m_form.btnOK);
    addSpacer(buttonRow);
    m_form.contentLayout->addWidget(m_buttons);

    m_form.lblTitle->setText(title);
    m_form.lblTips->setText(tips);
    if (!okText.isEmpty())
        m_form.btnOK->setText(okText);
    else
        m_form.btnOK->hide();
    if (!cancelText.isEmpty())
        m_btnCancel->setText(cancelText);
    else
        m_btnCancel->hide();
    if (okText.isEmpty() && cancelText.isEmpty())
        m_buttons->hide();

    m_fader = new PopupFader(this, m_form.wgtContent);
    QMetaObject::connectSlotsByName(this);
    setColorStyle(m_colorStyle);
}

PopupWarningWidget::PopupWarningWidget(const QString &title, const QString &tips, const QString &okText,
                                       QWidget *parent)
    : PopupWarningWidget(title, tips, okText, QString(), parent)
{ }

void PopupWarningWidget::setColorStyle(int style)
{
    m_colorStyle = style == OrangeStyle ? OrangeStyle : BlueStyle;
    applyNoticeStyle(m_form, m_colorStyle, 150, 12);
    m_btnCancel->setStyleSheet(
        QStringLiteral(
            "QPushButton#btnCancel{background:rgba(255,255,255,1);border:1px solid rgba(213,213,226,1);"
            "border-radius:2px;color:%1;font-weight:normal;font-size:%2px;font-family:\"Microsoft YaHei\";}"
            "QPushButton#btnCancel:hover{border:1px solid rgba(200,200,228,1);}"
            "QPushButton#btnCancel:pressed{background:rgba(247,247,255,1);border:1px solid "
            "rgba(200,200,228,1);}"
            "QPushButton#btnCancel:disabled{border:1px solid rgba(221,221,221,1);color:rgba(136,136,136,1);}")
            .arg(QLatin1String(noticeColors(m_colorStyle).title))
            .arg(scaledWidth(12)));
    m_btnCancel->setFixedSize(scaledSize(80, 28));
}

void PopupWarningWidget::setTips(const QString &tips)
{
    m_form.lblTips->setText(tips);
}

void PopupWarningWidget::hideCloseButton()
{
    m_form.btnClose->hide();
}

void PopupWarningWidget::fadeOut(bool closeAfter)
{
    m_fader->fadeOut(closeAfter);
}

void PopupWarningWidget::setFadeDurationMs(int durationMs)
{
    m_fader->setDurationMs(durationMs);
}

void PopupWarningWidget::on_btnOK_clicked()
{
    fadeOut(true);
    emit sigOkClicked();
}

void PopupWarningWidget::on_btnCancel_clicked()
{
    fadeOut(true);
    emit sigCancelClicked();
}

void PopupWarningWidget::on_btnClose_clicked()
{
    fadeOut(true);
    emit sigClosed();
}

void PopupWarningWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_fader->fadeIn();
}

void PopupWarningWidget::paintEvent(QPaintEvent *)
{
    paintNoticeCover(this);
}
