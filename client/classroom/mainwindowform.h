#pragma once

class ImageLabel;
class QHBoxLayout;
class QLabel;
class QMainWindow;
class QMdiArea;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;
class QWidget;

// The classroom window's form: the title bar (check-in button, room number,
// copy button, class time, pen and signal icons, settings and close) above
// the document area. Texts are empty until the window fills them.
struct MainWindowForm
{
    void setupUi(QMainWindow *window);

    QWidget *centralwidget = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QWidget *wgtTitleBar = nullptr;
    QHBoxLayout *horizontalLayout_4 = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QHBoxLayout *horizontalLayout_3 = nullptr;
    QHBoxLayout *horizontalLayout_2 = nullptr;
    QPushButton *btnPushCard = nullptr;
    QLabel *lblRoomName = nullptr;
    ImageLabel *btnCopy = nullptr;
    QLabel *lblClassStatusTime = nullptr;
    ImageLabel *lblHandwriting = nullptr;
    ImageLabel *lblSignal = nullptr;
    ImageLabel *btnSet = nullptr;
    ImageLabel *btnClose = nullptr;
    QMdiArea *DocWidgets = nullptr;
    // The spacers at the left end, and around and after the four right-hand controls.
    QSpacerItem *spacers[5] = {};
};
