#pragma once

#include <QSize>
#include <QString>

class ImageLabel;
class QBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The parts the notice and question popups share: a content box centred in
// the popup, its title bar with the close button, the tips and the OK button.
struct NoticePopupForm
{
    QWidget *wgtContent = nullptr;
    QVBoxLayout *contentLayout = nullptr; // verticalLayout_3, still empty below the title bar
    QWidget *wgtTitle = nullptr;
    QLabel *lblTitle = nullptr;
    ImageLabel *btnClose = nullptr;
    QLabel *lblTips = nullptr;
    QPushButton *btnOK = nullptr;
};

// Names the popup, sizes it as its form (or as its parent, when it has one)
// and builds the content box with the title bar; the caller adds the rest to
// contentLayout. lblTips and btnOK are made here but laid out by the caller.
NoticePopupForm buildNoticePopupForm(QWidget *popup, const QString &objectName, const QSize &formSize);

// The colours of one colour style: 0 orange, any other value blue.
struct NoticeColors
{
    const char *title; // also the start of the OK button's gradient
    const char *okEnd;
    const char *hoverStart;
    const char *hoverEnd;
    const char *pressedStart;
    const char *pressedEnd;
};
NoticeColors noticeColors(int colorStyle);

// The style rules of the shared parts. contentHeight is the unscaled least
// height of the content box, tipsFontSize the unscaled font size of the tips.
void applyNoticeStyle(const NoticePopupForm &form, int colorStyle, int contentHeight, int tipsFontSize);

// Paints the popup's whole area fully transparent: only the content box and
// its shadow show, and the parent shows through the rest.
void paintNoticeCover(QWidget *popup);

// A fixed-size horizontal spacer of the given unscaled width, or an expanding one for 0.
void addSpacer(QBoxLayout *layout, int fixedWidth = 0);
