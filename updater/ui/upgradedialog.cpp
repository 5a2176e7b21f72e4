/*
 * Shows an upgrade run's progress and then its result in one fixed-size dialog. Calls from outside
 * change the texts, the bar and m_state, while user actions leave as signals. The button and close
 * requests pass m_state to the shared handlers, which may change it and which choose the signal,
 * so m_state must always match what is on screen.
 */
#include "upgradedialog.h"

#include "ui/dialogstyles.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

UpgradeDialog::UpgradeDialog(QWidget *parent)
    : QDialog(parent)
    , m_status(new QLabel(tr("Updating"), this))
    , m_bar(new QProgressBar(this))
    , m_button(new QPushButton(tr("Cancel"), this))
{
    m_status->setAlignment(Qt::AlignHCenter);
    m_status->setStyleSheet(dialogstyles::kTitle);

    m_bar->setAutoFillBackground(true);
    m_bar->setStyleSheet(dialogstyles::kProgressBar);
    m_bar->setFixedSize(200, 12);
    m_bar->setTextVisible(false);
    m_bar->setRange(0, 100);
    m_bar->setValue(m_shownValue);
    auto *barRow = new QHBoxLayout;
    barRow->setContentsMargins(0, 0, 0, 0);
    barRow->addWidget(m_bar, 0, Qt::AlignHCenter);

    // Without this, Enter anywhere in the dialog could press Cancel.
    m_button->setAutoDefault(false);
    m_button->setAutoFillBackground(true);
    m_button->setStyleSheet(dialogstyles::kWhiteButton);
    m_button->setFixedSize(270, 40);
    connect(m_button, &QPushButton::pressed, this, &UpgradeDialog::buttonPressed);
    // The default connection type delivers an emission from another thread in the dialog's own
    // thread, where widgets may be changed.
    connect(this, &UpgradeDialog::notifyFailed, this, &UpgradeDialog::onNotifyFailed);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addWidget(m_button);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setAlignment(Qt::AlignHCenter);
    column->addSpacing(51);
    column->addWidget(m_status);
    column->addLayout(barRow);
    column->addSpacing(26);
    column->addLayout(buttonRow);
    column->addSpacing(25);

    m_state = Updating;
    setFixedSize(310, 200);
    setStyleSheet(dialogstyles::kDialog);
    setAutoFillBackground(true);
    setLayout(column);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
}

UpgradeDialog::~UpgradeDialog() = default;

void UpgradeDialog::setProgress(int value)
{
    // The bar only moves forward: after 40, a report of 35 or another 40 is dropped.
    if (value <= m_shownValue)
        return;
    m_shownValue = value;
    m_bar->setValue(value);
}

void UpgradeDialog::showUpgradeResult(bool success)
{
    if (success)
        showResult(tr("Update Success"), tr("Open Client Program"), UpdateSucceeded);
    else
        showResult(tr("Update Failed"), tr("Manual Update"), UpdateFailed);
}

// Reuses the update states instead of the cancel ones. The button acts the same either way:
// success emits openMaster(), failure emits manualUpgrade().
void UpgradeDialog::showCancelResult(bool success)
{
    if (success)
        showResult(tr("Cancel Success"), tr("Open Client Program"), UpdateSucceeded);
    else
        showResult(tr("Cancel Failed"), tr("Reinstall"), UpdateFailed);
}

void UpgradeDialog::showResult(const QString &text, const QString &buttonText, int state)
{
    m_status->setText(text);
    m_button->setText(buttonText);
    m_state = state;
    m_button->setStyleSheet(dialogstyles::kGreenButton);
    m_bar->hide();
    setFixedSize(310, 180);
}

void UpgradeDialog::showCanceling()
{
    m_status->setText(tr("Canceling"));
}

void UpgradeDialog::buttonPressed()
{
    handleMainButton(this, &m_state);
}

void UpgradeDialog::onNotifyFailed()
{
    showUpgradeResult(false);
}

// QDialog calls this for Escape. Left empty so that closing goes through closeEvent(), where the
// state decides whether the window may go.
void UpgradeDialog::reject() { }

void UpgradeDialog::mousePressEvent(QMouseEvent *event)
{
    if (m_drag.press(this, event))
        event->accept();
    else
        event->ignore();
}

void UpgradeDialog::mouseReleaseEvent(QMouseEvent *)
{
    m_drag.release();
}

void UpgradeDialog::mouseMoveEvent(QMouseEvent *event)
{
    if (m_drag.move(this, event))
        event->accept();
}

void UpgradeDialog::closeEvent(QCloseEvent *event)
{
    handleClose(this, &m_state, event);
}

} // namespace ui
