#include "checkupdatedialog.h"

#include "ui/dialogstyles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace ui {

CheckUpdateDialog::CheckUpdateDialog(bool needUpdate, bool showCancel, QWidget *parent)
    : QDialog(parent)
    , m_title(new QLabel(this))
{
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setStyleSheet(dialogstyles::kTitle);
    m_title->setText(needUpdate ? tr("New Version") : tr("No Need Update"));

    auto *descriptionRow = new QHBoxLayout;
    if (needUpdate) {
        m_description = new QTextEdit(this);
        m_description->setReadOnly(true);
        m_description->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_description->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_description->setFrameShape(QFrame::NoFrame);
        m_description->setFixedSize(250, 110);
        m_description->viewport()->setAutoFillBackground(false);
        m_description->setStyleSheet(dialogstyles::kDescription);
        descriptionRow->addSpacing(30);
        descriptionRow->addWidget(m_description, 0, Qt::AlignHCenter);
        descriptionRow->addSpacing(30);
    }

    m_acceptButton = new QPushButton(needUpdate ? tr("Update Now") : tr("OK"), this);
    m_acceptButton->setAutoDefault(false);
    m_acceptButton->setAutoFillBackground(true);
    m_acceptButton->setStyleSheet(dialogstyles::kGreenButton);
    m_acceptButton->setFixedSize(showCancel ? 130 : 270, 40);
    connect(m_acceptButton, &QPushButton::pressed, this, &CheckUpdateDialog::accepted);
    if (showCancel) {
        m_cancelButton = new QPushButton(tr("Cancel"), this);
        m_cancelButton->setAutoDefault(false);
        m_cancelButton->setAutoFillBackground(true);
        m_cancelButton->setStyleSheet(dialogstyles::kWhiteButton);
        m_cancelButton->setFixedSize(130, 40);
        connect(m_cancelButton, &QPushButton::pressed, this, &CheckUpdateDialog::rejected);
    }

    auto *buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(0);
    buttonRow->addSpacing(20);
    buttonRow->addWidget(m_acceptButton);
    if (m_cancelButton) {
        buttonRow->addSpacing(5);
        buttonRow->addWidget(m_cancelButton);
    }
    buttonRow->addSpacing(20);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setAlignment(Qt::AlignHCenter);
    column->addSpacing(52);
    column->addWidget(m_title);
    if (needUpdate) {
        column->addSpacing(10);
        column->addLayout(descriptionRow);
        column->addSpacing(30);
    } else {
        delete descriptionRow;
        column->addStretch(44);
    }
    column->addLayout(buttonRow);
    // At its own width, so the buttons keep their 5 px apart.
    column->setAlignment(buttonRow, Qt::AlignHCenter);
    column->addSpacing(25);

    setFixedSize(310, needUpdate ? 274 : 180);
    setStyleSheet(dialogstyles::kDialog);
    setAutoFillBackground(true);
    setLayout(column);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
}

CheckUpdateDialog::~CheckUpdateDialog() = default;

void CheckUpdateDialog::setContent(const QString &text)
{
    m_content = text;
    if (m_description)
        m_description->setText(text);
}

void CheckUpdateDialog::accepted()
{
    emit acceptButtonClicked();
}

void CheckUpdateDialog::rejected()
{
    emit rejectButtonClicked();
}

void CheckUpdateDialog::mousePressEvent(QMouseEvent *event)
{
    if (m_drag.press(this, event))
        event->accept();
    else
        event->ignore();
}

void CheckUpdateDialog::mouseReleaseEvent(QMouseEvent *)
{
    m_drag.release();
}

void CheckUpdateDialog::mouseMoveEvent(QMouseEvent *event)
{
    if (m_drag.move(this, event))
        event->accept();
}

} // namespace ui
