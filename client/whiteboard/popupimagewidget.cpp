/*
 * Adds a picture, the tips and an OK button to the shared notice form and runs the popup from its
 * fade-in to its answer. Showing it starts the fade-in. A click, or a countdown that reaches 0,
 * stops the timer, starts the fade-out and then signals without waiting for the fade to end.
 */
#include "popupimagewidget.h"

#include "popupfader.h"
#include "popuppicture.h"
#include "util/screenscale.h"
#include "widgets/imagelabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

PopupImageWidget::PopupImageWidget(const QString &title, const QString &tips, const QString &okText, QWidget *parent)
    : ImagePopup(parent)
    , m_form(buildNoticePopupForm(this, QStringLiteral("PopupImageWidget"), QSize(673, 483)))
    , m_okText(okText)
{
    m_form.contentLayout->setSpacing(20);
    m_form.contentLayout->setContentsMargins(0, 0, 0, 30);

    auto *middle = new QVBoxLayout;
    middle->setObjectName(QStringLiteral("verticalLayout"));
    middle->setSpacing(8);
    m_lblIcon = new QLabel(m_form.wgtContent);
    m_lblIcon->setObjectName(QStringLiteral("lblIcon"));
    m_lblIcon->setFixedSize(scaledSize(78, 70));
    auto *iconRow = new QHBoxLayout;
    addSpacer(iconRow);
    iconRow->addWidget(m_lblIcon);
    addSpacer(iconRow);
    middle->addLayout(iconRow);
    auto *tipsRow = new QHBoxLayout;
    // With the 260 of the tips, the two margins of 20 fill the box's unscaled width of 300.
    addSpacer(tipsRow, 20);
    tipsRow->addWidget(m_form.lblTips);
    addSpacer(tipsRow, 20);
    middle->addLayout(tipsRow);
    m_form.contentLayout->addLayout(middle);

    auto *okRow = new QHBoxLayout;
    addSpacer(okRow);
    okRow->addWidget(m_form.btnOK);
    addSpacer(okRow);
    m_form.contentLayout->addLayout(okRow);

    m_form.lblTitle->setText(title);
    m_form.lblTips->setText(tips);
    m_form.btnOK->setText(okText);

    m_fader = new PopupFader(this, m_form.wgtContent);
    // Connects the on_..._clicked slots to children by object name, so it must run after the
    // buttons exist. Renaming btnOK or btnClose would cut it off from its slot.
    QMetaObject::connectSlotsByName(this);
    setColorStyle(m_colorStyle);
}

void PopupImageWidget::setColorStyle(int style)
{
    m_colorStyle = style == 0 ? 0 : 1;
    applyNoticeStyle(m_form, m_colorStyle, 240, 13);
}

void PopupImageWidget::setImage(const QString &path, const QSize &size)
{
    showPopupPicture(m_lblIcon, path, size, m_movie);
}

// May be called again: the one timer is reused, so its timeout stays connected once, and start
// begins a full tick anew.
void PopupImageWidget::startCountdown(int seconds)
{
    m_countdown = seconds;
    showCountdown();
    if (!m_countdownTimer) {
        m_countdownTimer = new QTimer(this);
        connect(m_countdownTimer, &QTimer::timeout, this, &PopupImageWidget::countdownTick);
    }
    m_countdownTimer->start(m_countdownTickMs);
}

void PopupImageWidget::setCountdownTickMs(int tickMs)
{
    m_countdownTickMs = tickMs;
    if (m_countdownTimer)
        m_countdownTimer->setInterval(tickMs);
}

void PopupImageWidget::showCountdown()
{
    // Built from the stored text, not from what the button shows, so the counts do not pile up:
    // "OK(3)" is followed by "OK(2)".
    m_form.btnOK->setText(m_okText + QStringLiteral("(%1)").arg(m_countdown));
}

// From 3 the button shows 3, 2, 1 and 0, and the third tick answers.
void PopupImageWidget::countdownTick()
{
    --m_countdown;
    showCountdown();
    if (m_countdown <= 0)
        on_btnOK_clicked();
}

void PopupImageWidget::hideCloseButton()
{
    m_form.btnClose->hide();
}

void PopupImageWidget::fadeOut(bool closeAfter)
{
    m_fader->fadeOut(closeAfter);
}

void PopupImageWidget::setFadeDurationMs(int durationMs)
{
    m_fader->setDurationMs(durationMs);
}

void PopupImageWidget::on_btnOK_clicked()
{
    // An answer ends the countdown, so that it cannot answer a second time.
    if (m_countdownTimer)
        m_countdownTimer->stop();
    fadeOut(true);
    // Emitted last, so no member is touched after a receiver has run.
    emit sigOkClicked();
}

void PopupImageWidget::on_btnClose_clicked()
{
    if (m_countdownTimer)
        m_countdownTimer->stop();
    fadeOut(true);
    emit sigClosed();
}

// Runs at each show, so a popup that was only hidden fades in again.
void PopupImageWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_fader->fadeIn();
}

void PopupImageWidget::paintEvent(QPaintEvent *)
{
    paintNoticeCover(this);
}
