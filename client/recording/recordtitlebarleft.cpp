/*
 * Builds a narrow bar of three image buttons, turns their clicks into signals and shows one shared
 * tip under the button the mouse is on. The camera button flips its own state on a click, whereas
 * the pause button reports the state last given to it and waits for setContinueState to change it.
 * Mouse moves and leaves reach the bar through an event filter set on the buttons and on the bar
 * itself. The filter passes the global mouse position to the tip code, which finds the button by
 * geometry and places the tip in its parent's coordinates.
 */
#include "recordtitlebarleft.h"

#include "popuptext.h"
#include "recordingresources.h"
#include "util/screenscale.h"
#include "widgets/imagelabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>

namespace {
const QString kStopImage = QStringLiteral(":/images/record/bar_record_stop.png");
const QString kPauseImage = QStringLiteral(":/images/record/bar_record_pause.png");
const QString kContinueImage = QStringLiteral(":/images/record/bar_record_continue.png");
// The camera button's picture shows what a click will do: the hide icon stands while the camera
// picture is shown.
const QString kHideIconImage = QStringLiteral(":/images/record/bar_record_hideIcon.png");
const QString kShowIconImage = QStringLiteral(":/images/record/bar_record_showIcon.png");

void addFixedSpacer(QHBoxLayout *layout, int width)
{
    layout->addItem(new QSpacerItem(dpiScaledWidth(width), 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
}
} // namespace

RecordTitleBarLeft::RecordTitleBarLeft(QWidget *parent)
    : QWidget(parent)
{
    // This comes before the first setImage, since the pictures are loaded from resource paths.
    ensureRecordingResources();
    setObjectName(QStringLiteral("RecordTitleBarLeft"));
    resize(dpiScaledWidth(132), dpiScaledHeight(26));
    // The height is fixed while the width may still change with the layout around the bar.
    setFixedHeight(dpiScaledHeight(26));

    auto *outer = new QHBoxLayout(this);
    outer->setObjectName(QStringLiteral("horizontalLayout"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *inner = new QWidget(this);
    inner->setObjectName(QStringLiteral("widget"));
    outer->addWidget(inner);
    auto *row = new QHBoxLayout(inner);
    row->setObjectName(QStringLiteral("horizontalLayout_2"));
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);

    auto makeButton = [inner](const char *name) {
        auto *button = new ImageLabel(inner);
        button->setObjectName(QLatin1String(name));
        button->setFixedSize(dpiScaledSize(24, 24));
        button->setCursor(Qt::PointingHandCursor);
        return button;
    };
    m_btnShowHide = makeButton("btn_show_hide");
    m_btnPauseContinue = makeButton("btn_pause_continue");
    m_btnStop = makeButton("btn_stop");
    addFixedSpacer(row, 12);
    row->addWidget(m_btnShowHide);
    addFixedSpacer(row, 16);
    row->addWidget(m_btnPauseContinue);
    // This spacer takes up the spare width and keeps stop at the right end. At scale 1 the fixed
    // parts need 12+24+16+24+24+12 = 112 of the initial 132 pixels, so 20 are left for it.
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addWidget(m_btnStop);
    addFixedSpacer(row, 12);

    for (ImageLabel *button : {m_btnStop, m_btnPauseContinue, m_btnShowHide}) {
        // Without tracking, Qt sends mouse moves only while a button is held, and no tip would
        // come up on plain hovering.
        button->setMouseTracking(true);
        button->installEventFilter(this);
    }
    m_btnStop->setImage(kStopImage);
    m_btnPauseContinue->setImage(kPauseImage);
    m_btnShowHide->setImage(kHideIconImage);
    connect(m_btnStop, &ImageLabel::clicked, this, &RecordTitleBarLeft::sigStop);
    connect(m_btnPauseContinue, &ImageLabel::clicked, this, &RecordTitleBarLeft::onButtonClickedPauseContinue);
    connect(m_btnShowHide, &ImageLabel::clicked, this, &RecordTitleBarLeft::onButtonClickedShowHide);
    // The bar filters itself as well, so leaving the bar hides the tip too.
    installEventFilter(this);
}

void RecordTitleBarLeft::onButtonClickedPauseContinue()
{
    // The flag isn't flipped here, so the picture changes only when setContinueState is called.
    emit sigContinue(m_isContinue);
}

void RecordTitleBarLeft::onButtonClickedShowHide()
{
    // The state flips before the signal, so listeners get the new value: the first click sends
    // false and the button then offers to show.
    m_isShow = !m_isShow;
    emit sigShowIcon(m_isShow);
    m_btnShowHide->setImage(m_isShow ? kHideIconImage : kShowIconImage);
}

void RecordTitleBarLeft::setContinueState(bool isContinue)
{
    m_isContinue = isContinue;
    m_btnPauseContinue->setImage(isContinue ? kContinueImage : kPauseImage);
}

void RecordTitleBarLeft::setRecordButtonsVisible(bool visible)
{
    m_btnStop->setVisible(visible);
    m_btnPauseContinue->setVisible(visible);
}

void RecordTitleBarLeft::showTipFor(const QPoint &globalPos)
{
    if (!m_tip) {
        // The tip goes to the bar's grandparent if there is one, because a child is clipped to its
        // parent and the bar is too low to hold it.
        QWidget *tipParent
            = parentWidget() && parentWidget()->parentWidget() ? parentWidget()->parentWidget() : parentWidget();
        m_tip = new PopupText(QString(), tipParent);
        m_tip->hide();
    }
    // A visible tip keeps its text and place; a Leave event has to hide it before another button
    // can get one.
    if (m_tip->isVisible())
        return;

    ImageLabel *button = nullptr;
    QString text;
    int arrowPosition = 0;
    // Hidden buttons are left out, as their old geometry could still contain the mouse.
    auto under = [&globalPos](const QWidget *w) {
        return w->isVisible() && w->rect().contains(w->mapFromGlobal(globalPos));
    };
    if (under(m_btnStop)) {
        button = m_btnStop;
        text = QStringLiteral("停止录制");
        arrowPosition = -10;
    } else if (under(m_btnShowHide)) {
        button = m_btnShowHide;
        text = m_isShow ? QStringLiteral("隐藏头像") : QStringLiteral("显示头像");
    } else if (under(m_btnPauseContinue)) {
        button = m_btnPauseContinue;
        text = m_isContinue ? QStringLiteral("继续录制") : QStringLiteral("暂停录制");
    }
    if (!button)
        return;

    m_tip->setText(text);
    m_tip->setArrowPosition(arrowPosition);
    // The tip lives in another widget than the button: place it in the tip's
    // own coordinates so that it stands under the button wherever the bar is.
    const QPoint globalTopLeft = button->mapToGlobal(QPoint(0, 0));
    QWidget *tipParent = m_tip->parentWidget();
    const QRect area(tipParent ? tipParent->mapFromGlobal(globalTopLeft) : globalTopLeft, button->size());
    // Centres the tip under the button, shifted against the arrow offset. With a button at x 100,
    // 24 wide, and a tip 80 wide, offset 0 gives 72 and stop's -10 gives 82.
    m_tip->move(area.x() + area.width() / 2 - m_tip->width() / 2 - arrowPosition, area.bottom() + 5);
    m_tip->show();
    m_tip->raise();
}

bool RecordTitleBarLeft::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseMove)
        showTipFor(static_cast<QMouseEvent *>(event)->globalPos());
    else if (event->type() == QEvent::Leave && m_tip)
        m_tip->hide();
    // The base class returns false, so the buttons still receive these events and clicks keep
    // working.
    return QWidget::eventFilter(watched, event);
}
