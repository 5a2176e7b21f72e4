#include "mainwindowform.h"

#include "widgets/imagelabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

ImageLabel *imageLabel(const char *name, QWidget *parent, const QString &style)
{
    auto *label = new ImageLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setStyleSheet(style);
    return label;
}

QSpacerItem *fixedSpacer()
{
    return new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
}

} // namespace

void MainWindowForm::setupUi(QMainWindow *window)
{
    window->setObjectName(QStringLiteral("MainWindow"));
    window->setWindowTitle(QStringLiteral("MainWindow"));
    centralwidget = new QWidget(window);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));
    centralwidget->setStyleSheet(QStringLiteral("background:rgba(46,48,56,1);"));
    verticalLayout = new QVBoxLayout(centralwidget);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    wgtTitleBar = new QWidget(centralwidget);
    wgtTitleBar->setObjectName(QStringLiteral("wgtTitleBar"));
    wgtTitleBar->setStyleSheet(QStringLiteral("height:36px;\nbackground-color: rgb(56, 56, 63);"));
    horizontalLayout_4 = new QHBoxLayout(wgtTitleBar);
    horizontalLayout_4->setObjectName(QStringLiteral("horizontalLayout_4"));
    horizontalLayout_4->setSpacing(0);
    horizontalLayout_4->setContentsMargins(0, 0, 0, 0);
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(0);
    horizontalLayout_3 = new QHBoxLayout();
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    horizontalLayout_3->setSpacing(0);
    horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->setSpacing(0);

    const QString smallIcon = QStringLiteral("width:20px;\t\nheight:20px;");
    btnPushCard = new QPushButton(wgtTitleBar);
    btnPushCard->setObjectName(QStringLiteral("btnPushCard"));
    btnPushCard->setStyleSheet(QStringLiteral("border:none;"));
    lblRoomName = new QLabel(wgtTitleBar);
    lblRoomName->setObjectName(QStringLiteral("lblRoomName"));
    btnCopy = imageLabel(
        "btnCopy", wgtTitleBar,
        QStringLiteral("font-size:12px;\nfont-weight:400;\ncolor:rgba(250,250,250,1);\nline-height:17px;"));
    lblClassStatusTime = new QLabel(wgtTitleBar);
    lblClassStatusTime->setObjectName(QStringLiteral("lblClassStatusTime"));
    lblHandwriting = imageLabel("lblHandwriting", wgtTitleBar, smallIcon);
    lblSignal = imageLabel("lblSignal", wgtTitleBar, smallIcon);
    btnSet = imageLabel("btnSet", wgtTitleBar, smallIcon);
    btnClose = imageLabel("btnClose", wgtTitleBar, smallIcon);

    for (QSpacerItem *&spacer : spacers)
        spacer = fixedSpacer();
    horizontalLayout->addItem(spacers[0]);
    horizontalLayout->addWidget(btnPushCard);
    horizontalLayout->addWidget(lblRoomName);
    horizontalLayout->addWidget(btnCopy);
    horizontalLayout_3->addWidget(lblClassStatusTime);
    horizontalLayout_2->addWidget(lblHandwriting);
    horizontalLayout_2->addItem(spacers[1]);
    horizontalLayout_2->addWidget(lblSignal);
    horizontalLayout_2->addItem(spacers[2]);
    horizontalLayout_2->addWidget(btnSet);
    horizontalLayout_2->addItem(spacers[3]);
    horizontalLayout_2->addWidget(btnClose);
    horizontalLayout_2->addItem(spacers[4]);
    horizontalLayout_4->addLayout(horizontalLayout);
    horizontalLayout_4->addStretch(1);
    horizontalLayout_4->addLayout(horizontalLayout_3);
    horizontalLayout_4->addStretch(1);
    horizontalLayout_4->addLayout(horizontalLayout_2);
    verticalLayout->addWidget(wgtTitleBar);

    DocWidgets = new QMdiArea(centralwidget);
    DocWidgets->setObjectName(QStringLiteral("DocWidgets"));
    DocWidgets->setStyleSheet(QStringLiteral("margin-top:1px;"));
    DocWidgets->setBackground(QColor(46, 48, 56));
    verticalLayout->addWidget(DocWidgets, 1);

    window->setCentralWidget(centralwidget);
}
