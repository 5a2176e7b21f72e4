/*
 * Builds and styles the widgets that several notice popups have in common. buildNoticePopupForm
 * creates the widgets and returns plain pointers to them; the popup then lays out the tips and the
 * OK button itself, and applyNoticeStyle gives the parts their sizes, colours and pictures.
 * Styling only overwrites properties, so it may run again later to change the colour style. The
 * style rules select by object name, so the names set while building and those in the rules must
 * stay the same.
 */
#include "noticepopupform.h"

#include "util/screenscale.h"
#include "whiteboardresources.h"
#include "widgets/imagelabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

void addSpacer(QBoxLayout *layout, int fixedWidth)
{
    if (fixedWidth == 0) {
        // The 40 is only a preferred width: the Expanding policy lets the item take whatever room
        // is left, so it needs no scaling.
        layout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        return;
    }
    auto *spacer = new QSpacerItem(fixedWidth, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
    // Scaled before the layout takes the spacer: a layout that already holds an item must be
    // invalidated before it notices a new size.
    scaleSpacer(spacer);
    layout->addItem(spacer);
}

// Every widget gets a parent here, so Qt deletes them along with the popup. The returned struct
// owns nothing and must not be used after the popup is gone.
NoticePopupForm buildNoticePopupForm(QWidget *popup, const QString &objectName, const QSize &formSize)
{
    ensureWhiteboardResources();
    popup->setObjectName(objectName);
    popup->setWindowTitle(QStringLiteral("Form"));
    popup->resize(formSize);
    // The popup covers its parent so that nothing under it takes a click.
    popup->setAttribute(Qt::WA_NoMousePropagation);

    NoticePopupForm form;
    auto *root = new QVBoxLayout(popup);
    root->setObjectName(QStringLiteral("verticalLayout_2"));
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    form.wgtContent = new QWidget(popup);
    form.wgtContent->setObjectName(QStringLiteral("wgtContent"));
    form.wgtContent->setAttribute(Qt::WA_StyledBackground);
    // With an alignment given, the box keeps its own size in the middle; without one the layout
    // would stretch it over the whole popup.
    root->addWidget(form.wgtContent, 0, Qt::AlignCenter);

    form.contentLayout = new QVBoxLayout(form.wgtContent);
    form.contentLayout->setObjectName(QStringLiteral("verticalLayout_3"));
    form.contentLayout->setContentsMargins(0, 0, 0, 0);
    form.contentLayout->setSpacing(0);

    form.wgtTitle = new QWidget(form.wgtContent);
    form.wgtTitle->setObjectName(QStringLiteral("wgtTitle"));
    form.wgtTitle->setAttribute(Qt::WA_StyledBackground);
    auto *titleLayout = new QHBoxLayout(form.wgtTitle);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(0);
    form.lblTitle = new QLabel(form.wgtTitle);
    form.lblTitle->setObjectName(QStringLiteral("lblTitle"));
    form.btnClose = new ImageLabel(form.wgtTitle);
    form.btnClose->setObjectName(QStringLiteral("btnClose"));
    form.btnClose->setCursor(Qt::PointingHandCursor);
    // From left to right: a margin of 20, the title, a gap that takes all spare width and so
    // pushes the close button to the right, and a margin of 15.
    addSpacer(titleLayout, 20);
    titleLayout->addWidget(form.lblTitle);
    addSpacer(titleLayout);
    titleLayout->addWidget(form.btnClose);
    addSpacer(titleLayout, 15);
    form.contentLayout->addWidget(form.wgtTitle);

    form.lblTips = new QLabel(form.wgtContent);
    form.lblTips->setObjectName(QStringLiteral("lblTips"));
    form.lblTips->setTextFormat(Qt::AutoText);
    form.lblTips->setAlignment(Qt::AlignCenter);
    form.lblTips->setWordWrap(true);
    form.btnOK = new QPushButton(QStringLiteral("确定"), form.wgtContent);
    form.btnOK->setObjectName(QStringLiteral("btnOK"));
    form.btnOK->setCursor(Qt::PointingHandCursor);

    // Replaces formSize: a form of 673x483 in a parent of 1280x720 becomes 1280x720. The parent's
    // size is read once, so a later resize of the parent is not followed here.
    if (QWidget *parent = popup->parentWidget()) {
        popup->resize(parent->size());
        popup->move(0, 0);
    }
    return form;
}

// Call it only from the popup's own paintEvent, since Qt lets a widget be painted on only there.
void paintNoticeCover(QWidget *popup)
{
    QPainter painter(popup);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 0));
    painter.drawRect(popup->rect());
}

// The values are filled in by position, so their order must match the fields of NoticeColors. They
// point to string literals, which live as long as the program, so the struct can be copied freely.
NoticeColors noticeColors(int colorStyle)
{
    if (colorStyle == 0)
        return {"rgba(255, 137, 46, 255)", "rgba(255, 164, 48, 255)", "rgba(255, 131, 36, 255)",
                "rgba(255, 157, 33, 255)", "rgba(255, 126, 27, 255)", "rgba(255, 151, 19, 255)"};
    return {"rgba(70, 69, 255, 255)",  "rgba(129, 107, 255, 255)", "rgba(39, 38, 246, 255)",
            "rgba(106, 80, 252, 255)", "rgba(20, 19, 240, 255)",   "rgba(84, 56, 246, 255)"};
}

void applyNoticeStyle(const NoticePopupForm &form, int colorStyle, int contentHeight, int tipsFontSize)
{
    const NoticeColors colors = noticeColors(colorStyle);

    form.wgtContent->setStyleSheet(
        QStringLiteral("QWidget#wgtContent{background:rgba(246,246,246,1);border-radius:4px;}"));
    // Scaling can only widen the box: a scaled width of 450 is used as it is, while one of 240 is
    // raised to 300.
    form.wgtContent->setFixedWidth(qMax(scaledWidth(300), 300));
    // A floor rather than a fixed height: where the fixed parts inside need
    // more, the box grows instead of letting them overlap.
    form.wgtContent->setMinimumHeight(qMax(scaledHeight(contentHeight), contentHeight));

    // The bar repeats the 4px radius of the box at its top corners; square ones would cover the
    // rounded corners beneath.
    form.wgtTitle->setStyleSheet(QStringLiteral("QWidget#wgtTitle{background:%1;border-top-left-radius:4px;"
                                                "border-top-right-radius:4px;}")
                                     .arg(QLatin1String(colors.title)));
    form.wgtTitle->setFixedHeight(scaledHeight(30));

    form.lblTitle->setStyleSheet(QStringLiteral("QLabel#lblTitle{color:rgba(255,255,255,1);font-weight:normal;"
                                                "line-height:20px;font-size:%1px;font-family:\"%2\";}")
                                     .arg(scaledWidth(14))
                                     .arg(kUiFontFamily));

    form.lblTips->setStyleSheet(
        QStringLiteral("QLabel#lblTips{background:rgba(246,246,246,1);color:rgba(34,34,34,1);"
                       "font-weight:normal;line-height:17px;font-size:%1px;font-family:\"%2\";}")
            .arg(scaledWidth(tipsFontSize))
            .arg(kUiFontFamily));
    // As tall as its text needs, never less than the designed height: a long
    // question grows the box instead of running under its title or buttons.
    form.lblTips->setFixedWidth(scaledWidth(260));
    form.lblTips->setMinimumHeight(scaledHeight(60));

    const QString gradient
        = QStringLiteral("qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:0, stop:0 %1, stop:1 %2)");
    // All six values go in through one arg call, which replaces them in a single pass, so a
    // percent sign inside a value is not taken for a placeholder. The pressed rule must follow the
    // hover rule: a pressed button is usually hovered too, and the later of two equally specific
    // rules wins.
    form.btnOK->setStyleSheet(
        QStringLiteral("QPushButton#btnOK{background:%1;border:none;border-radius:2px;color:rgba(255,255,255,1);"
                       "font-weight:500;line-height:17px;font-size:%5px;font-family:\"%6\";}"
                       "QPushButton#btnOK:hover{background:%2;}"
                       "QPushButton#btnOK:pressed{background:%3;}"
                       "QPushButton#btnOK:disabled{background:%4;}")
            .arg(gradient.arg(QLatin1String(colors.title), QLatin1String(colors.okEnd)),
                 gradient.arg(QLatin1String(colors.hoverStart), QLatin1String(colors.hoverEnd)),
                 gradient.arg(QLatin1String(colors.pressedStart), QLatin1String(colors.pressedEnd)),
                 gradient.arg(QStringLiteral("rgba(153, 153, 153, 255)"), QStringLiteral("rgba(204, 204, 204, 255)")),
                 QString::number(scaledWidth(12)), kUiFontFamily));
    form.btnOK->setFixedSize(scaledSize(80, 28));

    form.btnClose->setImage(QStringLiteral(":/images/bar_close.png"));
    form.btnClose->setFixedSize(scaledSize(16, 16));
}
