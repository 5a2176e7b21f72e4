/*
 * Shows a card with text, a spinner or both, either alone or over a dimmed parent, and fades it in
 * and out. The constructor builds a page for each type; layOut picks the page, sizes the card and
 * starts its spinner. One opacity value drives the fading: the card's effect follows it by signal,
 * and paintEvent applies it to the dimming round the card. startFade replaces a running fade, and
 * m_leaving marks one that ends in hiding, so that setVisible can call the popup back.
 */
#include "widgets/popupinforwidget.h"

#include "util/screenscale.h"
#include "widgets/coreresources.h"
#include "widgets/roundimagewidget.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEngine>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

const char kSpinnerImage[] = ":/images/loading.svg";
const char kButtonStyle[]
    = "QPushButton{min-width:80px;max-width:80px;min-height:28px;max-height:28px;margin-top:4px;margin-bottom:4px;"
      "background:qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 rgba(70, 69, 255, 255), stop:1 rgba(129, 107, 255, "
      "255));"
      "border-radius:2px;color:rgba(255,255,255,1);font-size:12px;font-weight:500;line-height:17px;}"
      "QPushButton:hover{background:qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 rgba(39, 38, 246, 255), "
      "stop:1 rgba(106, 80, 252, 255));}"
      "QPushButton:pressed{background:qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 rgba(20, 19, 240, 255), "
      "stop:1 rgba(84, 56, 246, 255));}"
      "QPushButton:disabled{background:qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 rgba(153, 153, 153, 255), "
      "stop:1 rgba(204, 204, 204, 255));}";

// What sets a type apart: the object name of its page, the size of its card before scaling, and
// whether its text wraps.
struct TypeLayout
{
    const char *page;
    QSize card;
    bool wordWrap; // of its text on its card
};

// Indexed by PopupInforType.
const TypeLayout kLayouts[] = {
    {"page", QSize(240, 100), true},    {"page_3", QSize(100, 80), false}, {"page_2", QSize(240, 100), true},
    {"page_5", QSize(240, 100), false}, {"page_4", QSize(100, 80), false},
};

// Of a popup on one line, before scaling: a line of text, or the spinner, and a little room.
constexpr int kOneLineHeight = 36;
const QSize kCentredSize(240, 100);

// Guards the arrays indexed by type. The constructor turns an unknown type into PopupText, while
// setType ignores it.
bool isKnownType(int type)
{
    return type >= PopupText && type <= PopupSpinnerOnly;
}

QLabel *makeLabel(const char *name, QWidget *parent, bool wordWrap)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(wordWrap);
    return label;
}

RoundImageWidget *makeSpinner(const char *name, QWidget *parent)
{
    auto *spinner = new RoundImageWidget(parent);
    spinner->setObjectName(QLatin1String(name));
    spinner->setFixedSize(27, 27);
    return spinner;
}

QSpacerItem *expanding(Qt::Orientation orientation)
{
    return orientation == Qt::Horizontal ? new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum)
                                         : new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding);
}

// The card's fade. Qt draws it over the bounding rectangle of what it
// repaints, and repaints what lies below only in the repainted parts, so a
// repaint of parts of the card apart from each other draws the card once
// more over itself between them. A card drawn over less than its whole is
// therefore repainted whole right after (once: where a widget above keeps
// part of it from being repainted, a second partial draw is all there is).
class CardOpacityEffect : public QGraphicsOpacityEffect
{
public:
    using QGraphicsOpacityEffect::QGraphicsOpacityEffect;

protected:
    void draw(QPainter *painter) override
    {
        QGraphicsOpacityEffect::draw(painter);
        // Read and cleared in one go: the draw that follows a queued update sees true and queues
        // no other, even if it is partial again.
        const bool repairing = m_repairing;
        m_repairing = false;
        QPaintEngine *engine = painter->paintEngine();
        // The system clip is the part being repainted, in device coordinates, hence the bounds in
        // the same coordinates below. An empty clip means that no limit is set, so the card is
        // drawn whole.
        const QRegion clip = engine ? engine->systemClip() : QRegion();
        const QRect whole = sourceBoundingRect(Qt::DeviceCoordinates).toAlignedRect();
        if (repairing || clip.isEmpty() || clip.boundingRect().contains(whole))
            return;
        m_repairing = true;
        // Queued, so that the request arrives after the current paint is over.
        QMetaObject::invokeMethod(this, &QGraphicsEffect::update, Qt::QueuedConnection);
    }

private:
    bool m_repairing = false;
};

} // namespace

// Without a parent there is nothing to cover, so the popup then counts as centred whatever the
// caller passed.
PopupInforWidget::PopupInforWidget(QWidget *parent, PopupInforType type, bool centred, bool deleteAfterShowing)
    : QWidget(parent)
    , m_type(isKnownType(type) ? type : PopupText)
    , m_centred(centred || !parent)
    , m_deleteAfterShowing(deleteAfterShowing)
{
    // Must come before layOut, which starts a spinner from a resource path.
    ensureCoreResources();
    buildForm();

    if (m_centred) {
        resize(scaledQSize(kCentredSize));
        m_background = QColor(0, 0, 0, 0);
    } else {
        // The parent is not null here, since a missing one has already made the popup centred.
        resize(parent->size());
        // An alpha of 178 out of 255 is black at about 70 percent.
        m_background = QColor(0, 0, 0, 178);
    }
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);

    const QString cardStyle
        = QStringLiteral("QWidget{background-color:rgba(0, 0, 0, 0.35);border-radius:%1px;}").arg(kCornerRadius);
    setStyleSheet(cardStyle);
    for (PopupInforType styled : {PopupText, PopupSpinnerBesideText, PopupSpinnerAboveText, PopupTextWithRetry})
        m_typePages[styled]->setStyleSheet(cardStyle);
    // arg fills the lowest marker first, so the font name goes to %1 and the size to %2, although
    // %2 stands first in the text.
    const QString textStyle
        = QStringLiteral("font-size:%2px;font-family:%1;font-weight:400;color:rgba(255,255,255,1);line-height:20px;"
                         "background-color:rgba(0, 0, 0, 0)")
              .arg(QStringLiteral("Microsoft YaHei"))
              .arg(scaledMin(14));
    for (QLabel *label : m_labels)
        label->setStyleSheet(textStyle);
    m_opacity = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(m_opacity);
    m_opacity->setEnabled(false); // holds the opacity; paintEvent and the card's effect apply it
    auto *cardOpacity = new CardOpacityEffect(m_content);
    // The connection below carries only later changes, so the starting value is copied by hand.
    cardOpacity->setOpacity(m_opacity->opacity());
    m_content->setGraphicsEffect(cardOpacity);
    connect(m_opacity, &QGraphicsOpacityEffect::opacityChanged, cardOpacity, &QGraphicsOpacityEffect::setOpacity);
    // The card carries the popup's own dimming below it, so that the card
    // and what it lies on fade as one, as the whole popup would.
    m_content->installEventFilter(this);

    layOut();
    // Tests the argument and not m_centred, which is also true without a parent. In a parent of
    // 800 by 600, an unscaled popup of 240 by 100 goes to 280, 250.
    if (centred && parent)
        move((parent->width() - width()) / 2, (parent->height() - height()) / 2);
    // Hidden explicitly, so that it does not come up together with its parent.
    hide();
}

void PopupInforWidget::buildForm()
{
    setObjectName(QStringLiteral("PopupInforWidget"));
    auto *outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout_2"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("wgtContent"));
    // Aligned, so the card keeps its fixed size in the middle of the popup instead of filling it.
    outer->addWidget(m_content, 0, Qt::AlignCenter);

    auto *contentLayout = new QHBoxLayout(m_content);
    contentLayout->setObjectName(QStringLiteral("horizontalLayout"));
    contentLayout->setSpacing(0);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(m_content);
    m_pages->setObjectName(QStringLiteral("stackedWidget"));
    contentLayout->addWidget(m_pages);

    // Pages are added in the order of the types, so one number indexes kLayouts, m_typePages and
    // the stack.
    for (int type = PopupText; type <= PopupSpinnerOnly; ++type) {
        m_typePages[type] = new QWidget(m_pages);
        m_typePages[type]->setObjectName(QLatin1String(kLayouts[type].page));
        m_pages->addWidget(m_typePages[type]);
    }

    // Text alone.
    QWidget *page = m_typePages[PopupText];
    auto *textLayout = new QHBoxLayout(page);
    textLayout->setObjectName(QStringLiteral("horizontalLayout_2"));
    textLayout->setContentsMargins(30, 0, 30, 0);
    m_labels[PopupText] = makeLabel("lbText_1", page, kLayouts[PopupText].wordWrap);
    textLayout->addWidget(m_labels[PopupText]);

    // Spinner above text.
    page = m_typePages[PopupSpinnerAboveText];
    auto *aboveLayout = new QVBoxLayout(page);
    aboveLayout->setObjectName(QStringLiteral("verticalLayout"));
    aboveLayout->setSpacing(6);
    aboveLayout->setContentsMargins(0, 19, 0, 0);
    auto *spinnerRow = new QHBoxLayout;
    spinnerRow->addItem(expanding(Qt::Horizontal));
    m_spinners[PopupSpinnerAboveText] = makeSpinner("wgtLogo_2", page);
    spinnerRow->addWidget(m_spinners[PopupSpinnerAboveText]);
    spinnerRow->addItem(expanding(Qt::Horizontal));
    aboveLayout->addLayout(spinnerRow);
    m_labels[PopupSpinnerAboveText] = makeLabel("lbText_3", page, kLayouts[PopupSpinnerAboveText].wordWrap);
    aboveLayout->addWidget(m_labels[PopupSpinnerAboveText]);
    aboveLayout->addItem(expanding(Qt::Vertical));

    // Spinner beside text.
    page = m_typePages[PopupSpinnerBesideText];
    auto *besideLayout = new QHBoxLayout(page);
    besideLayout->setObjectName(QStringLiteral("horizontalLayout_3"));
    besideLayout->setSpacing(14);
    besideLayout->setContentsMargins(25, 0, 25, 0);
    m_spinners[PopupSpinnerBesideText] = makeSpinner("wgtLogo_1", page);
    besideLayout->addWidget(m_spinners[PopupSpinnerBesideText]);
    m_labels[PopupSpinnerBesideText] = makeLabel("lbText_2", page, kLayouts[PopupSpinnerBesideText].wordWrap);
    // Replaces the centring from makeLabel, so the text starts right beside the spinner.
    m_labels[PopupSpinnerBesideText]->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    besideLayout->addWidget(m_labels[PopupSpinnerBesideText]);

    // Text with a retry button.
    page = m_typePages[PopupTextWithRetry];
    auto *retryLayout = new QVBoxLayout(page);
    retryLayout->setObjectName(QStringLiteral("verticalLayout_3"));
    retryLayout->setSpacing(0);
    retryLayout->setContentsMargins(0, 0, 0, 0);
    retryLayout->addItem(expanding(Qt::Vertical));
    m_labels[PopupTextWithRetry] = makeLabel("lbText_4", page, kLayouts[PopupTextWithRetry].wordWrap);
    retryLayout->addWidget(m_labels[PopupTextWithRetry]);
    retryLayout->addItem(expanding(Qt::Vertical));
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addItem(expanding(Qt::Horizontal));
    m_ok = new QPushButton(tr("重试"), page);
    m_ok->setObjectName(QStringLiteral("btnOk"));
    m_ok->setStyleSheet(QLatin1String(kButtonStyle));
    buttonRow->addWidget(m_ok);
    buttonRow->addItem(expanding(Qt::Horizontal));
    retryLayout->addLayout(buttonRow);
    retryLayout->addItem(expanding(Qt::Vertical));

    // Spinner alone.
    page = m_typePages[PopupSpinnerOnly];
    auto *aloneLayout = new QHBoxLayout(page);
    aloneLayout->setContentsMargins(0, 0, 0, 0);
    m_spinners[PopupSpinnerOnly] = makeSpinner("wgtLogo_5", page);
    aloneLayout->addWidget(m_spinners[PopupSpinnerOnly], 0, Qt::AlignCenter);

    // Links the button to on_btnOk_clicked through its object name "btnOk". It comes last because
    // the button must exist and be named by then; renaming either side breaks the link without a
    // compile error.
    QMetaObject::connectSlotsByName(this);
}

void PopupInforWidget::layOut()
{
    m_pages->setCurrentWidget(m_typePages[m_type]);
    fitCard();
    // Types without a spinner leave their slot null.
    RoundImageWidget *spinner = m_spinners[m_type];
    if (!spinner)
        return;
    if (m_type == PopupSpinnerOnly)
        spinner->setFixedSize(scaledSize(30, 30));
    spinner->start(QLatin1String(kSpinnerImage), false);
}

QSize PopupInforWidget::cardSize() const
{
    return scaledQSize(kLayouts[m_type].card);
}

void PopupInforWidget::setOneLine(bool oneLine)
{
    // A popup that covers its parent must keep the parent's size, so it has no one-line form.
    if (oneLine == m_oneLine || !m_centred)
        return;
    m_oneLine = oneLine;
    fitCard();
    // fitCard resizes the popup itself only for one line, so the way back to the full size is
    // taken here.
    if (!oneLine)
        resize(scaledQSize(kCentredSize));
}

void PopupInforWidget::fitCard()
{
    // Null for the type that has only a spinner, hence the checks below.
    QLabel *label = textLabel(m_type);
    if (label)
        label->setWordWrap(kLayouts[m_type].wordWrap && !m_oneLine);
    if (!m_oneLine) {
        m_content->setFixedSize(cardSize());
        return;
    }
    // As its page lays the text out unwrapped, with the style's font.
    QWidget *page = m_typePages[m_type];
    // Applies the style sheet's font now; before the first show the text would otherwise be
    // measured in another font.
    page->ensurePolished();
    if (label)
        label->ensurePolished();
    // Drops the cached size hint, which may date from an earlier text or wrapping mode.
    page->layout()->invalidate();
    const QSize line(page->layout()->sizeHint().width(), scaledWidth(kOneLineHeight));
    m_content->setFixedSize(line);
    resize(line);
}

QLabel *PopupInforWidget::textLabel(PopupInforType type) const
{
    // Relies on the spinner-only type coming after PopupTextWithRetry in the enum.
    return type <= PopupTextWithRetry ? m_labels[type] : nullptr;
}

void PopupInforWidget::setType(PopupInforType type)
{
    if (type == m_type || !isKnownType(type))
        return;
    m_type = type;
    layOut();
}

void PopupInforWidget::setText(const QString &text)
{
    // Each page has a label of its own, so the text belongs to the current type and does not
    // follow a later setType. Call setType first.
    QLabel *label = textLabel(m_type);
    if (!label || label->text() == text)
        return;
    label->setText(text);
    if (m_oneLine)
        fitCard();
}

void PopupInforWidget::showFor(int durationMs)
{
    // Comes first because its show event starts the normal fade-in, which the next line replaces;
    // in the other order the fade-in would end this animation.
    show();
    // Counts as leaving for its whole run, so a show() in the meantime cancels the hiding and the
    // deletion at its end.
    QPropertyAnimation *animation = startFade(durationMs, true);
    // With 2000 ms, the popup is fully up from 400 to 1600 ms and gone at 2000.
    animation->setKeyValueAt(0, 0.0);
    animation->setKeyValueAt(0.2, kOpacity);
    animation->setKeyValueAt(0.8, kOpacity);
    animation->setKeyValueAt(1, 0.0);
    connect(animation, &QPropertyAnimation::finished, this, [this] {
        m_leaving = false;
        hide();
        if (m_deleteAfterShowing)
            deleteLater();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void PopupInforWidget::fadeOut(bool close)
{
    // On its way out it no longer stands in the way: a person sees what it
    // uncovers before the fade ends, and a click meant for that reaches it.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    QPropertyAnimation *animation = startFade(kFadeMs, true);
    animation->setStartValue(kOpacity);
    animation->setEndValue(0.0);
    // This curve overshoots its end value. The effect holds the opacity at 0 or above, so the
    // popup is out of sight a little before the animation finishes.
    animation->setEasingCurve(QEasingCurve::OutBack);
    connect(animation, &QPropertyAnimation::finished, this, [this, close] {
        m_leaving = false;
        if (close)
            this->close();
        else
            hide();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void PopupInforWidget::setVisible(bool visible)
{
    // show() and hide() both end up here, as setVisible is virtual. Only a show during a leaving
    // fade needs more than the base class does.
    if (!visible || !m_leaving) {
        QWidget::setVisible(visible);
        return;
    }
    // Asked for again while it goes: whoever shows it needs it up until they
    // take it away, so the fade that would hide it ends here.
    const bool alreadyShown = !isHidden();
    QWidget::setVisible(true); // a show event fades it in, which ends the fade
    // No show event came: it was up already, or its parent is hidden.
    if (m_leaving)
        fadeIn(alreadyShown ? m_opacity->opacity() : 0.0);
}

// The animation handed back is not running yet. The caller sets its values and must start it with
// DeleteWhenStopped, which the stop below relies on to dispose of the old one.
QPropertyAnimation *PopupInforWidget::startFade(int durationMs, bool leaving)
{
    if (m_fade) {
        // Cuts off the old fade's finished handler, so the hiding, closing or deletion it would
        // have brought no longer happens.
        disconnect(m_fade, nullptr, this, nullptr);
        m_fade->stop(); // deletes it
    }
    m_leaving = leaving;
    auto *animation = new QPropertyAnimation(m_opacity, "opacity", this);
    animation->setDuration(durationMs);
    m_fade = animation;
    return animation;
}

void PopupInforWidget::fadeIn(qreal from)
{
    // Undoes the click-through that fadeOut switches on, back to the popup's own setting.
    setAttribute(Qt::WA_TransparentForMouseEvents, m_clickThrough);
    raise();
    QPropertyAnimation *animation = startFade(kFadeMs, false);
    animation->setStartValue(from);
    animation->setEndValue(kOpacity);
    // This curve first swings below its start value, so a fade from 0 stays invisible for a while
    // before it rises.
    animation->setEasingCurve(QEasingCurve::InBack);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void PopupInforWidget::on_btnOk_clicked()
{
    emit sigBtnClicked();
}

bool PopupInforWidget::eventFilter(QObject *watched, QEvent *event)
{
    // The filter runs before the card's own paint event, which puts the dimming beneath the card's
    // contents. A centred popup has a background of alpha 0 and skips this.
    if (watched == m_content && event->type() == QEvent::Paint && m_background.alpha() > 0) {
        QPainter painter(m_content);
        painter.fillRect(m_content->rect(), m_background);
    }
    // The event is passed on, so the card still paints itself.
    return QWidget::eventFilter(watched, event);
}

void PopupInforWidget::paintEvent(QPaintEvent *)
{
    QColor dimming = m_background;
    // At opacity 0.5 the alpha of 178 becomes 89.
    dimming.setAlphaF(m_background.alphaF() * m_opacity->opacity());
    QPainter painter(this);
    // Leaves out the card, where eventFilter paints the dimming; painted twice, it would be darker
    // there.
    painter.setClipRegion(QRegion(rect()) - m_content->geometry());
    painter.fillRect(rect(), dimming);
}

void PopupInforWidget::showEvent(QShowEvent *event)
{
    // Starting the animation sets the opacity to 0 before the first paint, so the popup does not
    // flash up at the value left from last time.
    fadeIn(0.0);
    QWidget::showEvent(event);
}
