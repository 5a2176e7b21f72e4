#include "appautoupdateform.h"

#include "mytitlebar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

template<typename T> T *named(const char *name, QWidget *parent)
{
    auto *widget = new T(parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

template<typename L> L *namedLayout(const char *name, QWidget *owner)
{
    auto *layout = new L(owner);
    layout->setObjectName(QString::fromLatin1(name));
    return layout;
}

QPushButton *button(const char *name, const QString &text, QWidget *parent, bool fixedSize)
{
    auto *result = named<QPushButton>(name, parent);
    result->setText(text);
    result->setCursor(Qt::PointingHandCursor);
    if (fixedSize)
        result->setFixedSize(80, 28);
    return result;
}

// Holds inner in the middle of page, with expanding room on every side.
void centre(QWidget *page, QWidget *inner, const char *layoutName)
{
    auto *rows = namedLayout<QVBoxLayout>(layoutName, page);
    rows->setContentsMargins(0, 0, 0, 0);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(inner);
    row->addStretch();
    rows->addStretch();
    rows->addLayout(row);
    rows->addStretch();
}

} // namespace

void AppAutoUpdateForm::setupUi(QWidget *page)
{
    page->setObjectName(QStringLiteral("AppAutoUpdate"));
    page->resize(848, 752);
    auto *pageLayout = namedLayout<QVBoxLayout>("verticalLayout", page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    stackedWidget = named<QStackedWidget>("stackedWidget", page);
    pageLayout->addWidget(stackedWidget);

    // The offer and the download.
    page_update = named<QWidget>("page_update", stackedWidget);
    widget = named<QWidget>("widget", page_update);
    widget->setFixedSize(400, 351);
    centre(page_update, widget, "verticalLayout_update");
    auto *panel = namedLayout<QVBoxLayout>("verticalLayout_panel", widget);
    panel->setContentsMargins(20, 100, 20, 14);
    stackedWidget_bottom = named<QStackedWidget>("stackedWidget_bottom", widget);
    panel->addWidget(stackedWidget_bottom);
    page_normal = named<QWidget>("page_normal", stackedWidget_bottom);
    stackedWidget_bottom->addWidget(page_normal);
    auto *normal = namedLayout<QVBoxLayout>("verticalLayout_normal", page_normal);
    normal->setContentsMargins(0, 0, 0, 0);
    stackedWidget_update = named<QStackedWidget>("stackedWidget_update", page_normal);
    stackedWidget_update->setFixedSize(360, 200);
    normal->addWidget(stackedWidget_update);

    page_updateTips = named<QWidget>("page_updateTips", stackedWidget_update);
    page_updateTips->setStyleSheet(QStringLiteral("QWidget#page_updateTips{background:white;}"));
    auto *tips = namedLayout<QVBoxLayout>("verticalLayout_tips", page_updateTips);
    lbUpdateTips = named<QLabel>("lbUpdateTips", page_updateTips);
    lbUpdateTips->setTextFormat(Qt::RichText);
    lbUpdateTips->setWordWrap(true);
    lbUpdateTips->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    tips->addWidget(lbUpdateTips);
    stackedWidget_update->addWidget(page_updateTips);

    page_updating = named<QWidget>("page_updating", stackedWidget_update);
    page_updating->setStyleSheet(QStringLiteral("QWidget#page_updating{background:white;}"));
    auto *updating = namedLayout<QVBoxLayout>("verticalLayout_updating", page_updating);
    lbLoadingPic = named<QLabel>("lbLoadingPic", page_updating);
    lbLoadingPic->setFixedSize(74, 58);
    lbLoadingPic->setScaledContents(true);
    updating->addWidget(lbLoadingPic, 0, Qt::AlignHCenter);
    lbLoadingText = named<QLabel>("lbLoadingText", page_updating);
    lbLoadingText->setText(QStringLiteral("施展Orbi中…"));
    lbLoadingText->setAlignment(Qt::AlignCenter);
    updating->addWidget(lbLoadingText);
    auto *barRow = new QHBoxLayout;
    barPercent = named<QProgressBar>("barPercent", page_updating);
    barPercent->setTextVisible(false);
    barPercent->setFixedHeight(16);
    lbPercent = named<QLabel>("lbPercent", page_updating);
    lbPercent->setText(QStringLiteral("0%"));
    barRow->addWidget(barPercent);
    barRow->addWidget(lbPercent);
    updating->addLayout(barRow);
    stackedWidget_update->addWidget(page_updating);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    btnIgnore = button("btnIgnore", QStringLiteral("忽略"), page_normal, true);
    btnUpdate = button("btnUpdate", QStringLiteral("立即更新"), page_normal, true);
    btnInstall = button("btnInstall", QStringLiteral("立即安装"), page_normal, true);
    btnRetryUpdate = button("btnRetryUpdate", QStringLiteral("重新下载"), page_normal, false);
    for (QPushButton *each : {btnIgnore, btnUpdate, btnInstall, btnRetryUpdate})
        buttons->addWidget(each);
    buttons->addStretch();
    normal->addLayout(buttons);
    stackedWidget->addWidget(page_update);

    // The check.
    page_check = named<QWidget>("page_check", stackedWidget);
    widget_2 = named<QWidget>("widget_2", page_check);
    widget_2->setFixedSize(300, 150);
    widget_2->setStyleSheet(
        QStringLiteral("QWidget#widget_2{background-color:rgba(246,246,246,1);border-radius:2px;}"));
    centre(page_check, widget_2, "verticalLayout_check");
    auto *check = namedLayout<QVBoxLayout>("verticalLayout_checkPanel", widget_2);
    check->setContentsMargins(0, 0, 0, 12);
    wgtCheckTitle = named<MyTitlebar>("wgtCheckTitle", widget_2);
    wgtCheckTitle->setFixedHeight(30);
    check->addWidget(wgtCheckTitle);
    widget_4 = named<QWidget>("widget_4", widget_2);
    auto *tipsRow = namedLayout<QHBoxLayout>("horizontalLayout_tips", widget_4);
    lbTipsText = named<QLabel>("lbTipsText", widget_4);
    lbTipsText->setAlignment(Qt::AlignCenter);
    tipsRow->addWidget(lbTipsText);
    check->addWidget(widget_4, 1);
    auto *checkButtons = new QHBoxLayout;
    checkButtons->addStretch();
    btnCheck = button("btnCheck", QStringLiteral("检查更新"), widget_2, true);
    btnRetryCheck = button("btnRetryCheck", QStringLiteral("重试"), widget_2, true);
    btnLatest = button("btnLatest", QStringLiteral("我知道了"), widget_2, true);
    wgtChecking = named<QWidget>("wgtChecking", widget_2);
    wgtChecking->setFixedSize(80, 28);
    auto *checking = namedLayout<QHBoxLayout>("horizontalLayout_checking", wgtChecking);
    checking->setContentsMargins(0, 0, 0, 0);
    lbChecking = named<QLabel>("lbChecking", wgtChecking);
    lbChecking->setFixedSize(13, 13);
    lbCheck = named<QLabel>("lbCheck", wgtChecking);
    lbCheck->setText(QStringLiteral("检查中"));
    checking->addWidget(lbChecking);
    checking->addWidget(lbCheck);
    for (QWidget *each : {static_cast<QWidget *>(btnCheck), static_cast<QWidget *>(btnRetryCheck),
                          static_cast<QWidget *>(btnLatest), wgtChecking})
        checkButtons->addWidget(each);
    checkButtons->addStretch();
    check->addLayout(checkButtons);
    stackedWidget->addWidget(page_check);
}
