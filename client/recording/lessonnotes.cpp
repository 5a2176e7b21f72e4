/*
 * Builds the notice in code and emits sigContinue before closing it.
 */
#include "lessonnotes.h"

#include <QPushButton>
#include <QVBoxLayout>

LessonNotes::LessonNotes(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("LessonNotes"));
    auto *layout = new QVBoxLayout(this);
    auto *know = new QPushButton(QStringLiteral("我知道了"), this);
    know->setObjectName(QStringLiteral("btnKnow"));
    layout->addWidget(know, 0, Qt::AlignCenter);
    // Finds the slot by object name, so "btnKnow" and on_btnKnow_clicked must be renamed together.
    QMetaObject::connectSlotsByName(this);
}

void LessonNotes::on_btnKnow_clicked()
{
    emit sigContinue();
    close();
}
