#pragma once

class MyTitlebar;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QWidget;

// The update page's widget tree, built in code with the object names the
// page's slots and the skin's style sheet go by.
struct AppAutoUpdateForm
{
    QStackedWidget *stackedWidget = nullptr;
    QWidget *page_update = nullptr;
    QWidget *page_check = nullptr;
    QWidget *widget_2 = nullptr;
    MyTitlebar *wgtCheckTitle = nullptr;
    QWidget *widget_4 = nullptr;
    QLabel *lbTipsText = nullptr;
    QPushButton *btnCheck = nullptr;
    QPushButton *btnRetryCheck = nullptr;
    QPushButton *btnLatest = nullptr;
    QWidget *wgtChecking = nullptr;
    QLabel *lbChecking = nullptr;
    QLabel *lbCheck = nullptr;
    QWidget *widget = nullptr;
    QStackedWidget *stackedWidget_bottom = nullptr;
    QWidget *page_normal = nullptr;
    QStackedWidget *stackedWidget_update = nullptr;
    QWidget *page_updateTips = nullptr;
    QWidget *page_updating = nullptr;
    QLabel *lbUpdateTips = nullptr;
    QLabel *lbLoadingPic = nullptr;
    QLabel *lbLoadingText = nullptr;
    QProgressBar *barPercent = nullptr;
    QLabel *lbPercent = nullptr;
    QPushButton *btnIgnore = nullptr;
    QPushButton *btnUpdate = nullptr;
    QPushButton *btnInstall = nullptr;
    QPushButton *btnRetryUpdate = nullptr;

    void setupUi(QWidget *page);
};
