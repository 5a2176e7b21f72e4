/*
 * Builds a notice with fixed text wholly in its constructor: one centred label sits in a layout
 * without margins or spacing, so it fills whatever size the widget is given later.
 */
#include "widgets/popuptipswidget.h"

#include <QHBoxLayout>
#include <QLabel>

PopupTipsWidget::PopupTipsWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PopupTipsWidget"));
    resize(400, 74);
    setStyleSheet(QStringLiteral("QWidget{background-color:rgba(0, 0, 0, 0.6);}"));
    auto *layout = new QHBoxLayout(this);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(tr("复制成功"), this);
    label->setObjectName(QStringLiteral("label"));
    label->setAlignment(Qt::AlignCenter);
    label->setAutoFillBackground(false);
    layout->addWidget(label);
    // The label's own sheet takes precedence over the parent's QWidget rule, which matches the
    // label too.
    label->setStyleSheet(QStringLiteral("color:rgba(255,255,255,1);background-color:rgba(0, 0, 0, 0.6);"
                                        "line-height:20px;font-weight:500;font-size:14px;"));
}
