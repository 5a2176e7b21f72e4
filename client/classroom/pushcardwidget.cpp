/*
 * Builds the check-in card, sizes it to its text and runs its fades. The widget itself is a
 * transparent layer, and m_card is the white box centred in it. show() reaches fadeIn() directly
 * or through showEvent(), and when that fade ends castShadow() puts a shadow where the opacity
 * effect was, as a widget holds one graphics effect at a time. The buttons lead to fadeOut(),
 * except that in check-in mode the main one emits a signal and shows a waiting popup. m_shown is
 * true from show() until a fade-out starts, and show(), hide() and castShadow() decide by it.
 */
#include "pushcardwidget.h"

#include "classroomcovers.h"
#include "classroomresources.h"
#include "log/tavrolog.h"
#include "util/screenscale.h"
#include "widgets/popupinforwidget.h"

#include <QEasingCurve>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kCardWidth = 300;
constexpr int kCardHeight = 220;
constexpr int kTallCardHeight = 250;
// Counted in QString units: a main text of 21 still fits the 220 high card, one of 22 gets the 250
// high one.
constexpr int kLongRemind = 21;

} // namespace

PushCardWidget::PushCardWidget(bool isTeacher, QWidget *parent, QWidget *titleBar)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowStaysOnTopHint)
{
    ensureClassroomResources();
    setObjectName(QStringLiteral("PushCardWidget"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#PushCardWidget{background:transparent;}"));
    setCoverLayer(this, CoverLayer::CheckInCard);
    buildForm(isTeacher);
    // Has to follow buildForm(), since it writes the caption of the button made there. It also
    // puts a new card into check-in mode, although the field itself starts as false.
    setCanPushCard(true);
    keepOverClassroom(this, titleBar);
    // A child that was not hidden explicitly would appear together with its parent window.
    QWidget::hide();
}

void PushCardWidget::buildForm(bool isTeacher)
{
    const QString font = QStringLiteral("font-family:'Microsoft YaHei';");
    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("pushCard"));
    m_card->setAttribute(Qt::WA_StyledBackground);
    // Child widgets inherit a parent's style sheet; the id selector keeps the white background and
    // the round corners on the box alone. It matches the object name set above, so the two must
    // change together.
    m_card->setStyleSheet(QStringLiteral("#pushCard{background:white;border-radius:%1px;}").arg(scaledMin(8)));
    auto *cardLayout = new QVBoxLayout(m_card);
    cardLayout->setContentsMargins(0, 0, 0, scaledHeight(12));
    cardLayout->setSpacing(scaledHeight(6));

    auto *header = new QWidget(m_card);
    header->setObjectName(QStringLiteral("widget"));
    header->setAttribute(Qt::WA_StyledBackground);
    header->setFixedHeight(scaledHeight(36));
    // One arg() call fills both %2 markers. The header repeats the box's radius because a style
    // sheet's rounded border does not clip child widgets, and a square header would cover the
    // round corners.
    header->setStyleSheet(
        QStringLiteral("#widget{background:%1;border-top-left-radius:%2px;"
                       "border-top-right-radius:%2px;}")
            .arg(isTeacher ? QStringLiteral("rgba(70, 69, 255, 1)") : QStringLiteral("rgba(255, 137, 46, 1)"))
            .arg(scaledMin(8)));
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(scaledWidth(16), 0, scaledWidth(10), 0);
    auto *title = new QLabel(QStringLiteral("课程打卡"), header);
    title->setObjectName(QStringLiteral("lbl_name"));
    title->setStyleSheet(font + QStringLiteral("color:white;font-size:%1px;").arg(scaledMin(14)));
    auto *close = new QPushButton(header);
    close->setObjectName(QStringLiteral("btnClose"));
    close->setFixedSize(scaledSize(20, 20));
    close->setCursor(Qt::PointingHandCursor);
    close->setStyleSheet(
        QStringLiteral("QPushButton{border:none;border-image:url(%1);}")
            .arg(isTeacher ? QStringLiteral(":/images/bar_close.png") : QStringLiteral(":/images/mini_close.png")));
    headerLayout->addWidget(title);
    headerLayout->addStretch();
    headerLayout->addWidget(close);
    cardLayout->addWidget(header);

    m_image = new QLabel(m_card);
    m_image->setObjectName(QStringLiteral("lbl_image"));
    m_image->setFixedSize(scaledSize(112, 54));
    m_image->setScaledContents(true);
    cardLayout->addWidget(m_image, 0, Qt::AlignHCenter);

    m_remind = new QLabel(QStringLiteral("开始上课要打卡哟！！"), m_card);
    m_remind->setObjectName(QStringLiteral("labelRemind"));
    m_remind->setFixedWidth(scaledWidth(253));
    m_remind->setWordWrap(true);
    m_remind->setAlignment(Qt::AlignCenter);
    m_remind->setStyleSheet(font + QStringLiteral("color:#222222;font-size:%1px;").arg(scaledMin(14)));
    cardLayout->addWidget(m_remind, 0, Qt::AlignHCenter);

    m_remind2Frame = new QWidget(m_card);
    m_remind2Frame->setObjectName(QStringLiteral("wgt_remind2"));
    auto *remind2Layout = new QHBoxLayout(m_remind2Frame);
    remind2Layout->setContentsMargins(0, 0, 0, 0);
    m_remind2 = new QLabel(m_remind2Frame);
    m_remind2->setObjectName(QStringLiteral("labelRemind2"));
    m_remind2->setFixedWidth(scaledWidth(217));
    m_remind2->setWordWrap(true);
    m_remind2->setAlignment(Qt::AlignCenter);
    m_remind2->setTextFormat(Qt::RichText);
    m_remind2->setStyleSheet(font + QStringLiteral("color:#4645FF;"));
    remind2Layout->addWidget(m_remind2, 0, Qt::AlignHCenter);
    // Hidden explicitly, so cardSize() counts the second line as absent until setRemind2() brings
    // a text.
    m_remind2Frame->hide();
    cardLayout->addWidget(m_remind2Frame);
    cardLayout->addStretch();

    m_button = new QPushButton(m_card);
    m_button->setObjectName(QStringLiteral("btnPushCard"));
    m_button->setFixedSize(scaledSize(80, 28));
    m_button->setCursor(Qt::PointingHandCursor);
    // Each arg() fills the lowest marker left, so the font, last in the chain, lands in %4 at the
    // head of the rule. The radius of 14 is half the button's unscaled height of 28, which rounds
    // its ends.
    m_button->setStyleSheet(
        QStringLiteral("QPushButton{%4border:none;border-radius:%1px;color:white;font-size:%2px;"
                       "background:%3;}")
            .arg(scaledMin(14))
            .arg(scaledMin(12))
            .arg(isTeacher ? QStringLiteral("rgba(70, 69, 255, 1)") : QStringLiteral("rgba(255, 137, 46, 1)"))
            .arg(font));
    cardLayout->addWidget(m_button, 0, Qt::AlignHCenter);

    connect(m_button, &QPushButton::clicked, this, &PushCardWidget::on_btnPushCard_clicked);
    connect(close, &QPushButton::clicked, this, &PushCardWidget::on_btnClose_clicked);
}

void PushCardWidget::setCanPushCard(bool canPushCard)
{
    m_canPushCard = canPushCard;
    m_button->setText(canPushCard ? QStringLiteral("立即打卡") : QStringLiteral("好滴"));
}

void PushCardWidget::setRemind(const QString &text)
{
    setWrappedText(m_remind, text);
    layOutCard();
}

void PushCardWidget::setRemind2(const QString &text)
{
    setWrappedText(m_remind2, text);
    // Must come before layOutCard(), because cardSize() reads the frame's hidden state to choose
    // the height.
    m_remind2Frame->setVisible(!text.isEmpty());
    layOutCard();
}

void PushCardWidget::setWrappedText(QLabel *label, const QString &text)
{
    // Both labels passed in have a fixed width, so the wrapped height can be asked for before the
    // layout has run. The minimum is set anew for each text and drops again when a shorter one
    // follows.
    label->setText(text);
    // The card's layout does not ask a centred label for its wrapped height.
    // A label that never held a text has none (-1).
    label->setMinimumHeight(qMax(0, label->heightForWidth(label->width())));
}

void PushCardWidget::setImage(const QPixmap &image)
{
    m_image->setPixmap(image);
}

QString PushCardWidget::remind() const
{
    return m_remind->text();
}

QString PushCardWidget::remind2() const
{
    return m_remind2->text();
}

bool PushCardWidget::isRemind2Visible() const
{
    // isVisible() would be false for as long as the card or its window is not on screen;
    // isHidden() tells the frame's own state, so the size is right before the card is shown.
    return !m_remind2Frame->isHidden();
}

QString PushCardWidget::buttonText() const
{
    return m_button->text();
}

QSize PushCardWidget::cardSize() const
{
    const bool tall = isRemind2Visible() || m_remind->text().size() > kLongRemind;
    return scaledSize(kCardWidth, tall ? kTallCardHeight : kCardHeight);
}

void PushCardWidget::layOutCard()
{
    const QSize size = cardSize();
    // With an unscaled card of 300 by 220 in a layer of 1000 by 700, the top left corner comes to
    // (350, 240).
    m_card->setGeometry((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
}

void PushCardWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOutCard();
}

void PushCardWidget::show()
{
    // Visible but not m_shown means the card is still fading out. QWidget::show() would then send
    // no show event, so the fade-in is started here.
    if (isVisible() && !m_shown)
        fadeIn();
    else
        QWidget::show(); // showEvent fades in
    if (m_waitPopup)
        m_waitPopup->hide();
    m_shown = true;
    raiseCover(this);
}

void PushCardWidget::hide()
{
    // While the card is up, this takes away only the waiting popup and leaves the card in place.
    // The widget itself is hidden once fadeOut() has cleared m_shown.
    if (m_shown) {
        if (m_waitPopup)
            m_waitPopup->hide();
        return;
    }
    QWidget::hide();
}

void PushCardWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    layOutCard();
    fadeIn();
}

void PushCardWidget::on_btnPushCard_clicked()
{
    if (m_canPushCard) {
        emit sigPushCardCommand();
        // Made at the first request and kept for later ones as a child of the card. Both show()
        // and hide() take it off again.
        if (!m_waitPopup)
            m_waitPopup = new PopupInforWidget(this, PopupSpinnerOnly, true, false);
        m_waitPopup->show();
        m_waitPopup->raise();
        return;
    }
    fadeOut(true);
}

void PushCardWidget::on_btnClose_clicked()
{
    fadeOut(true);
}

void PushCardWidget::animateOpacity(qreal from, qreal to, int easing)
{
    // Stopping a fade midway does not emit finished(), so a fade-out interrupted by show() no
    // longer closes the card. The pointer may be null here, as a finished animation deletes
    // itself.
    if (m_animation)
        m_animation->stop();
    auto *effect = new QGraphicsOpacityEffect(m_card);
    effect->setOpacity(from);
    m_card->setGraphicsEffect(effect); // replaces (and deletes) a shadow or an older fade
    // Not a child of the effect: the effect goes when the fade-in hands over to
    // the shadow, while the animation is still reporting its end.
    m_animation = new QPropertyAnimation(effect, "opacity", this);
    m_animation->setDuration(m_fadeMs);
    m_animation->setStartValue(from);
    m_animation->setEndValue(to);
    m_animation->setEasingCurve(QEasingCurve::Type(easing));
}

void PushCardWidget::fadeIn()
{
    // Undoes what fadeOut() set; without it a card shown again would let clicks fall through.
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    // InBack first swings below its start value and the effect clamps opacity to 0..1, so the card
    // stays invisible for about 63% of the time, some 250 of 400 ms, and then comes up quickly.
    animateOpacity(0.0, 1.0, QEasingCurve::InBack);
    QPropertyAnimation *animation = m_animation;
    // The shadow replaces the fade's effect, the animation's target, so it
    // waits until the animation has finished reporting its end.
    connect(animation, &QPropertyAnimation::finished, this,
            [this] { QMetaObject::invokeMethod(this, &PushCardWidget::castShadow, Qt::QueuedConnection); });
    // The connection has to stand before this call: with a duration of 0 the animation ends inside
    // start().
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void PushCardWidget::castShadow()
{
    if (!m_shown)
        return; // faded out meanwhile
    auto *shadow = new QGraphicsDropShadowEffect(m_card);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 77));
    shadow->setBlurRadius(30);
    m_card->setGraphicsEffect(shadow);
}

void PushCardWidget::fadeOut(bool closeAfter)
{
    // Cleared before the fade begins: hide() at its end then passes its guard, a castShadow()
    // still queued leaves the opacity effect alone, and show() during the fade knows to start a
    // new fade-in.
    m_shown = false;
    // The card covers the whole class while it fades; what a person clicks
    // in the class meanwhile, seen through the fading card, reaches it.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // OutBack passes its end value early, so the opacity reaches 0 after about 37% of the time,
    // near 150 of 400 ms. The widget stays open until the full duration is over.
    animateOpacity(1.0, 0.0, QEasingCurve::OutBack);
    QPropertyAnimation *animation = m_animation;
    connect(animation, &QPropertyAnimation::finished, this, [this, closeAfter] {
        TLOG_INFO(QStringLiteral("check-in card gone"));
        if (closeAfter)
            close();
        else
            hide();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
