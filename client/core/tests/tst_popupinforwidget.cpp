/*
 * Checks a notice popup and the turning image it uses as a spinner, both by their state and by the
 * pixels they paint. The popup comes in two forms: a bare card centred on its parent, or an
 * overlay that covers the parent, dims it and holds the card. Layout tests pick a screen width
 * first and then build the popup, since sizes scale with that width. Fade and timer tests let the
 * event loop run and wait for the outcome with generous time limits. The overlay tests also watch
 * clicks and repaints of the widgets underneath.
 */
#include "testimages.h"
#include "util/screenscale.h"
#include "widgets/popupinforwidget.h"
#include "widgets/roundimagewidget.h"
#include "widgettestbench.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Makes a 16:9 screen, so 1440 gives a height of 810. The metrics are global: set them before
// building a popup, and let cleanup() put them back.
void useScreen(int width)
{
    setScreenMetrics(ScreenMetrics {0, width, width * 9 / 16, 111, 111});
}

QString currentPage(const PopupInforWidget &popup)
{
    return popup.findChild<QStackedWidget *>("stackedWidget")->currentWidget()->objectName();
}

// For a centred popup this equals the popup's own size; for an overlay the card is only a part of
// it.
QSize cardSize(const PopupInforWidget &popup)
{
    return popup.findChild<QWidget *>("wgtContent")->size();
}

RoundImageWidget *spinner(const PopupInforWidget &popup, const char *name)
{
    return popup.findChild<RoundImageWidget *>(name);
}

// Counts the close requests a widget receives.
class CloseCounter : public QObject
{
public:
    int closes = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Hiding a widget sends no close event, so the count tells close() from hide().
        if (event->type() == QEvent::Close)
            ++closes;
        // Not consumed: the popup still has to handle the close itself.
        return false;
    }
};

} // namespace

class TestPopupInforWidget : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void layouts_data();
    void layouts();
    void sameTypeDoesNotRestartTheSpinner();
    void switchingAwayStopsTheSpinner();
    void textOfSpinnerOnlyIsIgnored();
    void centredOnItsParent();
    void overlayKeepsItsFirstSize();
    void oneLineHoldsItsWholeText_data();
    void oneLineHoldsItsWholeText();
    void showForHidesOrDeletes_data();
    void showForHidesOrDeletes();
    void fadeOutClosesOrHides_data();
    void fadeOutClosesOrHides();
    void clicksPassOnlyWhileFadingOut();
    void shownAgainWhileGoingStays_data();
    void shownAgainWhileGoingStays();
    void repaintsBelowAnOverlayLeaveItEven_data();
    void repaintsBelowAnOverlayLeaveItEven();
    void cardPartlyCoveredIsNotRepaintedOverAndOver();
    void retryButtonSignals();
    void spinnerTurns_data();
    void spinnerTurns();
    void spinnerStepAndDirectionAfterStart();
    void spinnerPausesWhileHidden();
    void spinnerShowsOnlyTheLeftCircle();
};

void TestPopupInforWidget::cleanup()
{
    // Qt Test calls this after each test function, and after each row of one with data, even when
    // it failed, so a screen width set by one cannot leak into the next.
    setScreenMetrics(ScreenMetrics());
}

void TestPopupInforWidget::layouts_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("screenWidth");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QSize>("card");
    // An empty label or spinner name means the layout has none, and no such widget may then show
    // text or turn.
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("spinnerName");
    QTest::addColumn<QSize>("spinnerSize");
    QTest::newRow("text") << 0 << 1440 << "page" << QSize(240, 100) << "lbText_1"
                          << "" << QSize();
    QTest::newRow("spinner above text") << 1 << 1440 << "page_3" << QSize(100, 80) << "lbText_3"
                                        << "wgtLogo_2" << QSize(27, 27);
    QTest::newRow("spinner beside text") << 2 << 1440 << "page_2" << QSize(240, 100) << "lbText_2"
                                         << "wgtLogo_1" << QSize(27, 27);
    QTest::newRow("retry") << 3 << 1440 << "page_5" << QSize(240, 100) << "lbText_4"
                           << "" << QSize();
    QTest::newRow("spinner only") << 4 << 1440 << "page_4" << QSize(100, 80) << ""
                                  << "wgtLogo_5" << QSize(30, 30);
    // Sizes grow by 1920 / 1440 = 4/3 and fractions are cut: 100 becomes 133, and 80 becomes 106
    // although 106.67 is nearer 107.
    QTest::newRow("text on a wide screen") << 0 << 1920 << "page" << QSize(320, 133) << "lbText_1"
                                           << "" << QSize();
    QTest::newRow("spinner only on a wide screen") << 4 << 1920 << "page_4" << QSize(133, 106) << ""
                                                   << "wgtLogo_5" << QSize(40, 40);
}

void TestPopupInforWidget::layouts()
{
    QFETCH(int, type);
    QFETCH(int, screenWidth);
    QFETCH(QString, label);
    QFETCH(QString, spinnerName);
    useScreen(screenWidth);
    QWidget parent;
    parent.resize(1000, 600);
    parent.show();
    // The third argument picks the form: true for the centred card alone, false for an overlay as
    // large as the parent. The fourth, when true, makes the popup delete itself after a timed
    // showing.
    PopupInforWidget popup(&parent, PopupInforType(type), true, false);
    QVERIFY(popup.isHidden());
    popup.show();
    QTEST(currentPage(popup), "page");
    QTEST(cardSize(popup), "card");

    popup.setText("hello");
    if (!label.isEmpty())
        QCOMPARE(popup.findChild<QLabel *>(label)->text(), QString("hello"));
    // The text must reach the label of the current layout only; left in another label, it would
    // turn up after a later change of type.
    const QList<QLabel *> labels = popup.findChildren<QLabel *>();
    for (QLabel *other : labels) {
        if (other->objectName() != label)
            QVERIFY2(other->text().isEmpty(), qPrintable(other->objectName()));
    }

    // The three spinners exist whatever the type is, so the idle ones are checked as well: one
    // left turning on a hidden page would go unseen.
    for (const char *name : {"wgtLogo_1", "wgtLogo_2", "wgtLogo_5"}) {
        RoundImageWidget *logo = spinner(popup, name);
        QCOMPARE(logo->isTurning(), spinnerName == name);
        if (spinnerName == name) {
            QTEST(logo->size(), "spinnerSize");
            QVERIFY(logo->isVisible());
        }
    }
    QCOMPARE(popup.findChild<QPushButton *>("btnOk")->isVisible(), type == PopupTextWithRetry);
}

void TestPopupInforWidget::sameTypeDoesNotRestartTheSpinner()
{
    PopupInforWidget popup(nullptr, PopupSpinnerBesideText, true, false);
    RoundImageWidget *logo = spinner(popup, "wgtLogo_1");
    QVERIFY(logo->isTurning());
    // Stopping it by hand leaves a mark: had setType() started the spinner again for the same
    // type, it would be turning below.
    logo->stop();
    popup.setType(PopupSpinnerBesideText);
    QVERIFY(!logo->isTurning());
}

void TestPopupInforWidget::switchingAwayStopsTheSpinner()
{
    useScreen(1440);
    QWidget parent;
    parent.resize(1000, 600);
    // Parent and popup are really shown, so that the change of page takes a visible spinner off
    // the screen.
    parent.show();
    PopupInforWidget popup(&parent, PopupSpinnerBesideText, true, false);
    popup.show();
    RoundImageWidget *logo = spinner(popup, "wgtLogo_1");
    QVERIFY(logo->isTurning());
    popup.setType(PopupText);
    QCOMPARE(currentPage(popup), QString("page"));
    QCOMPARE(cardSize(popup), QSize(240, 100));
    QVERIFY(!logo->isVisible());
    QVERIFY(!logo->isTurning());
}

void TestPopupInforWidget::textOfSpinnerOnlyIsIgnored()
{
    PopupInforWidget popup(nullptr, PopupSpinnerOnly, true, false);
    popup.setText("lost");
    for (QLabel *label : popup.findChildren<QLabel *>())
        QVERIFY(label->text().isEmpty());
    // The text given without a label is not kept for later: the text layout starts out empty.
    popup.setType(PopupText);
    QCOMPARE(popup.findChild<QLabel *>("lbText_1")->text(), QString());
}

void TestPopupInforWidget::centredOnItsParent()
{
    useScreen(1440);
    QWidget parent;
    parent.resize(1000, 600);
    PopupInforWidget popup(&parent, PopupText, true, false);
    QCOMPARE(popup.size(), QSize(240, 100));
    // (1000 - 240) / 2 = 380 and (600 - 100) / 2 = 250. The parent is not shown yet, so the place
    // is worked out from its size while the popup is built.
    QCOMPARE(popup.pos(), QPoint(380, 250));
}

void TestPopupInforWidget::oneLineHoldsItsWholeText_data()
{
    QTest::addColumn<int>("screenWidth");
    QTest::addColumn<QString>("first");
    // The second text arrives when the line is already laid out for the first, so setText() itself
    // has to fit the popup again.
    QTest::addColumn<QString>("then"); // said while on one line
    QTest::newRow("a longer text") << 1440 << QString("正在下课，等待服务器确认...")
                                   << QString("下课请求尚未送达服务器，正在重试... 请稍候");
    QTest::newRow("a shorter text") << 1440 << QString("下课请求尚未送达服务器，正在重试...") << QString("正在下课");
    QTest::newRow("a wide screen") << 1920 << QString("板书尚未保存到服务器，正在重试...")
                                   << QString("下课请求尚未送达服务器，正在重试...");
}

// A notice laid out on one line, in place of its card, shows its whole text
// on that line whatever it is told to say, its spinner beside it; and its
// card again once it is laid out so.
void TestPopupInforWidget::oneLineHoldsItsWholeText()
{
    QFETCH(int, screenWidth);
    QFETCH(QString, first);
    QFETCH(QString, then);
    useScreen(screenWidth);
    QWidget parent;
    parent.resize(1000, 600);
    parent.show();
    PopupInforWidget popup(&parent, PopupSpinnerBesideText, true, false);
    // Taken before the switch to one line, to compare with after the switch back.
    const QSize card = cardSize(popup);
    popup.setText(first);
    popup.setOneLine(true);
    popup.show();
    const QLabel *text = popup.findChild<QLabel *>("lbText_2");
    const RoundImageWidget *turning = spinner(popup, "wgtLogo_1");
    for (const QString &said : {first, then}) {
        popup.setText(said);
        // A layout posts its request instead of acting at once; measured before it is delivered,
        // the sizes could still be those of the previous text.
        QCoreApplication::sendPostedEvents(); // the layout's requests
        QVERIFY(popup.height() < card.height());
        QCOMPARE(popup.size(), cardSize(popup));
        // A label narrower than its size hint would cut the text off.
        QVERIFY2(text->width() >= text->sizeHint().width(), qPrintable(said));
        QVERIFY(text->height() >= text->fontMetrics().height());
        // The spinner's position is relative to its own parent, so it is mapped to the popup
        // before the two are compared.
        QVERIFY(popup.rect().contains(QRect(turning->mapTo(&popup, QPoint()), turning->size())));
    }
    popup.setOneLine(false);
    QCOMPARE(cardSize(popup), card);
    QCOMPARE(popup.size(), card);
}

void TestPopupInforWidget::overlayKeepsItsFirstSize()
{
    useScreen(1440);
    QWidget parent;
    parent.resize(700, 500);
    PopupInforWidget popup(&parent, PopupSpinnerBesideText, false, false);
    QCOMPARE(popup.size(), QSize(700, 500));
    // A later resize of the parent is not followed; the overlay keeps the size it was built with.
    parent.resize(900, 800);
    QCOMPARE(popup.size(), QSize(700, 500));

    // The overlay dims what lies under it; the centred card paints nothing itself.
    qobject_cast<QGraphicsOpacityEffect *>(popup.graphicsEffect())->setOpacity(1.0);
    QImage dimmed(popup.size(), QImage::Format_ARGB32);
    // Starts from nothing, so the alpha read below comes from the overlay's painting alone.
    dimmed.fill(Qt::transparent);
    // Its own painting only, without the window background or the card.
    popup.render(&dimmed, QPoint(), QRegion(), QWidget::RenderFlags());
    // The corner lies outside the centred card. With the effect at full opacity the painted alpha
    // shows unmixed: 178 of 255, about 70 percent.
    QCOMPARE(qAlpha(dimmed.pixel(5, 5)), 178);
}

void TestPopupInforWidget::showForHidesOrDeletes_data()
{
    QTest::addColumn<bool>("deleteAfterShowing");
    QTest::newRow("kept") << false;
    QTest::newRow("deleted") << true;
}

void TestPopupInforWidget::showForHidesOrDeletes()
{
    QFETCH(bool, deleteAfterShowing);
    QWidget parent;
    parent.resize(400, 300);
    parent.show();
    // QPointer turns null when the popup is deleted, which lets the test see the deletion without
    // touching freed memory.
    QPointer<PopupInforWidget> popup = new PopupInforWidget(&parent, PopupText, true, deleteAfterShowing);
    popup->setText("notice");
    popup->showFor(300);
    QVERIFY(popup->isVisible());
    if (deleteAfterShowing) {
        QTRY_VERIFY_WITH_TIMEOUT(popup.isNull(), 10000);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(popup->isHidden(), 10000);
    // Forces through a deletion that may have been requested, so that a popup wrongly deleting
    // itself is caught here and not missed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!popup.isNull());
    // Still usable: it shows again.
    popup->showFor(100);
    QVERIFY(popup->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(popup->isHidden(), 10000);
}

void TestPopupInforWidget::fadeOutClosesOrHides_data()
{
    QTest::addColumn<bool>("close");
    QTest::newRow("close") << true;
    QTest::newRow("hide") << false;
}

void TestPopupInforWidget::fadeOutClosesOrHides()
{
    QFETCH(bool, close);
    QWidget parent;
    parent.resize(400, 300);
    parent.show();
    PopupInforWidget popup(&parent, PopupSpinnerBesideText, false, false);
    CloseCounter counter;
    popup.installEventFilter(&counter);
    popup.show();
    popup.fadeOut(close);
    // The fade takes time: the popup must not vanish inside the call.
    QVERIFY(popup.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(popup.isHidden(), 10000);
    QCOMPARE(counter.closes, close ? 1 : 0);
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(popup.graphicsEffect());
    QVERIFY(effect);
    // Hiding leaves the opacity at zero, so the next show has to raise it again.
    QCOMPARE(effect->opacity(), 0.0);
}

// An overlay stands in the way of clicks while it is up; once it fades out,
// a click meant for what it uncovers (a person sees it there before the fade
// ends) reaches it.
void TestPopupInforWidget::clicksPassOnlyWhileFadingOut()
{
    QWidget window;
    window.resize(400, 300);
    auto *below = new QPushButton(QStringLiteral("below"), &window);
    below->setGeometry(150, 130, 100, 40);
    // Made after the button, so it is stacked above it.
    auto *overlay = new PopupInforWidget(&window, PopupSpinnerBesideText, false, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy clicked(below, &QPushButton::clicked);
    // The click goes to the native window and Qt finds the widget under the point, as for a real
    // mouse. Sent straight to the button it would bypass the overlay and prove nothing.
    const auto clickBelow = [&] {
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, below->geometry().center());
    };

    overlay->show();
    clickBelow();
    QCOMPARE(clicked.count(), 0);
    overlay->fadeOut(false);
    clickBelow();
    // Checked after the click: it got through an overlay that was still showing, not one already
    // gone.
    QVERIFY(overlay->isVisible()); // still on its way out
    QCOMPARE(clicked.count(), 1);

    // Up again: in the way again.
    QTRY_VERIFY_WITH_TIMEOUT(overlay->isHidden(), 10000);
    overlay->show();
    clickBelow();
    QCOMPARE(clicked.count(), 1);
}

void TestPopupInforWidget::shownAgainWhileGoingStays_data()
{
    QTest::addColumn<QString>("going"); // "fade out", "fade out and close", "show for"
    QTest::addColumn<int>("goingMs"); // how long that would take to hide it
    // The type of a cell has to match its column exactly, hence the int() around the constant.
    QTest::newRow("fading out") << "fade out" << int(PopupInforWidget::kFadeMs);
    QTest::newRow("fading out to close") << "fade out and close" << int(PopupInforWidget::kFadeMs);
    QTest::newRow("fading at the end of a timed show") << "show for" << 1000;
}

// An overlay going away (its owner faded it out, or its time is up) and
// asked for again half way down: it stays up, opaque and in the way of
// clicks, until it is asked to go.
void TestPopupInforWidget::shownAgainWhileGoingStays()
{
    QFETCH(QString, going);
    QFETCH(int, goingMs);
    QWidget window;
    window.resize(400, 300);
    auto *below = new QPushButton(QStringLiteral("below"), &window);
    below->setGeometry(150, 130, 100, 40);
    auto *overlay = new PopupInforWidget(&window, PopupSpinnerBesideText, false, false);
    CloseCounter closes;
    // Nothing may arrive here, even in the row that asks for a close: showing the overlay again
    // has to call the pending close off as well.
    overlay->installEventFilter(&closes);
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(overlay->graphicsEffect());
    QVERIFY(effect);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy clicked(below, &QPushButton::clicked);
    const auto clickBelow = [&] {
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, below->geometry().center());
    };
    // Full means kOpacity, not 1.0. The small margin keeps rounding in the animation from
    // mattering.
    const auto opaque = [&] {
        return effect->opacity() > PopupInforWidget::kOpacity - 0.01;
    };

    overlay->show();
    QTRY_VERIFY_WITH_TIMEOUT(opaque(), 10000);
    // Shown again once the fade has taken it half way down from full: a fade
    // out starts there, a timed show first rises to it.
    bool full = going != "show for";
    bool shownAgain = false;
    connect(effect, &QGraphicsOpacityEffect::opacityChanged, overlay, [&](qreal opacity) {
        if (opacity > PopupInforWidget::kOpacity - 0.01) {
            // Needs full first, then a value below half, and happens once: the flag stops later
            // steps of the same fade from asking again.
            full = true;
        } else if (full && opacity < PopupInforWidget::kOpacity / 2 && !shownAgain) {
            shownAgain = true;
            // Queued, so show() runs after the animation step that sent this signal has returned,
            // not in the middle of it.
            QMetaObject::invokeMethod(overlay, &QWidget::show, Qt::QueuedConnection);
        }
    });
    if (going == "show for")
        overlay->showFor(goingMs);
    else
        overlay->fadeOut(going == "fade out and close");
    QTRY_VERIFY_WITH_TIMEOUT(shownAgain, 10000);
    // The flag is set before the queued show() has run; delivering it here makes sure the checks
    // below see the overlay after it.
    QCoreApplication::sendPostedEvents(overlay, QEvent::MetaCall);
    QVERIFY(overlay->isVisible());
    clickBelow();
    QCOMPARE(clicked.count(), 0);

    // Well past the time the fade would have hidden it.
    QTRY_VERIFY_WITH_TIMEOUT(opaque(), 10000);
    // Three times the going time, 3000 ms for the timed show, so a timer or fade left running
    // would have hidden the overlay by now.
    QTest::qWait(3 * goingMs);
    QVERIFY(overlay->isVisible());
    QVERIFY2(opaque(), qPrintable(QString::number(effect->opacity())));
    QCOMPARE(closes.closes, 0);
    clickBelow();
    QCOMPARE(clicked.count(), 0);

    // Asked to go, it goes.
    overlay->fadeOut(false);
    // Calling off one fade must not block the next.
    QTRY_VERIFY_WITH_TIMEOUT(overlay->isHidden(), 10000);
}

void TestPopupInforWidget::repaintsBelowAnOverlayLeaveItEven_data()
{
    QTest::addColumn<QList<QRect>>("parts"); // below the overlay, repainting at once
    QTest::addColumn<bool>("spinnerToo"); // and the overlay's spinner turns in the same repaint
    // The rectangle around both parts runs from (20, 20) to (140, 340) and takes in much that
    // neither covers. Dimming that whole area again would darken the space between them.
    QTest::newRow("two parts apart") << QList<QRect> {{20, 20, 40, 40}, {100, 300, 40, 40}} << false;
    QTest::newRow("a part and the spinner") << QList<QRect> {{20, 20, 40, 40}} << true;
    // A 240 by 100 card centred in the 600 by 400 window spans x 180 to 420 and y 150 to 250, so
    // this part lies wholly beneath it.
    QTest::newRow("a part under the card and the spinner") << QList<QRect> {{380, 170, 30, 30}} << true;
}

// Parts of the window below an overlay repaint at once, apart from each
// other (a camera picture and a board under the reconnect mask; one of them
// and the mask's spinner): the overlay, its card included, dims the window
// as evenly as before, nothing between the parts darker, however often
// they repaint.
void TestPopupInforWidget::repaintsBelowAnOverlayLeaveItEven()
{
    QFETCH(QList<QRect>, parts);
    QFETCH(bool, spinnerToo);
    useScreen(1440);
    QWidget window;
    window.resize(600, 400);
    paintBackground(window, QColor(0xf4, 0xf6, 0xfb));
    QList<QWidget *> below;
    for (const QRect &part : qAsConst(parts)) {
        below << new QWidget(&window);
        below.last()->setGeometry(part);
    }
    auto *overlay = new PopupInforWidget(&window, PopupSpinnerBesideText, false, false);
    overlay->setText(QStringLiteral("reconnecting"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    overlay->show();
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(overlay->graphicsEffect());
    // The fade in must be over before the reference picture is taken, or the brightness would
    // still be changing by itself.
    QTRY_COMPARE_WITH_TIMEOUT(effect->opacity(), PopupInforWidget::kOpacity, 10000);
    RoundImageWidget *logo = spinner(*overlay, "wgtLogo_1");
    // From here it moves only when the test calls onTick(), so the moment of its repaint is under
    // control.
    logo->stop();
    // The one thing that may change: the spinner's turn.
    const QRect turning(logo->mapTo(&window, QPoint()), logo->size());
    EventCounter painted(QEvent::Paint);
    below.first()->installEventFilter(&painted);
    // The overlay lets the window show through, so repainting it also repaints the parts below.
    // Waiting for that paint means the reference is taken after a full round.
    overlay->update();
    QTRY_VERIFY_WITH_TIMEOUT(painted.count > 0, 10000);
    const QImage before = shownPicture(window);
    QVERIFY(!before.isNull());

    // Several rounds, because a little extra dimming would add up with each one.
    for (int repaint = 0; repaint < 4; ++repaint) {
        // Read before the updates, so the wait below ends on a paint of this round and not of an
        // earlier one.
        const int paints = painted.count;
        for (QWidget *part : qAsConst(below))
            part->update();
        // Called in the same pass as the updates, before the event loop runs, so the spinner and
        // the parts end up in one repaint.
        if (spinnerToo)
            logo->onTick();
        QTRY_VERIFY_WITH_TIMEOUT(painted.count > paints, 10000);
        int changed = 0;
        // Compared repeatedly for up to 5 seconds, so a later repaint may still even things out.
        // The count is stored inside the condition to give the failure message the latest number.
        QTRY_VERIFY2_WITH_TIMEOUT((changed = pixelsChangedOutside(before, shownPicture(window), {turning})) == 0,
                                  qPrintable(QStringLiteral("%1 pixels changed").arg(changed)), 5000);
    }
}

// A question over the overlay hides part of its card, which therefore is
// never repainted whole: it is repainted once more, not over and over.
void TestPopupInforWidget::cardPartlyCoveredIsNotRepaintedOverAndOver()
{
    useScreen(1440);
    QWidget window;
    window.resize(600, 400);
    auto *overlay = new PopupInforWidget(&window, PopupSpinnerBesideText, false, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    overlay->show();
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(overlay->graphicsEffect());
    QTRY_COMPARE_WITH_TIMEOUT(effect->opacity(), PopupInforWidget::kOpacity, 10000);
    // Its turning would repaint the card as well and spoil the count.
    spinner(*overlay, "wgtLogo_1")->stop();
    QWidget *card = overlay->findChild<QWidget *>("wgtContent");
    auto *question = new QWidget(&window);
    // Makes it opaque; a plain child widget without this paints no background and would cover
    // nothing.
    question->setAutoFillBackground(true);
    // Starts at the middle of the card and 20 above it. For a 240 by 100 card, 300 by 200 is
    // enough to hide the right half from top to bottom.
    question->setGeometry(QRect(card->mapTo(&window, QPoint(card->width() / 2, -20)), QSize(300, 200)));
    EventCounter painted(QEvent::Paint);
    card->installEventFilter(&painted);
    // The window is already up, so a child added now has to be shown explicitly.
    question->show();
    overlay->update();
    QTRY_VERIFY_WITH_TIMEOUT(painted.count > 0, 10000);
    // Time for a repaint that keeps asking for another to run the count far past the limit.
    QTest::qWait(2 * PopupInforWidget::kFadeMs);
    QVERIFY2(painted.count <= 3, qPrintable(QString::number(painted.count)));
}

void TestPopupInforWidget::retryButtonSignals()
{
    PopupInforWidget popup(nullptr, PopupTextWithRetry, true, false);
    QSignalSpy spy(&popup, &PopupInforWidget::sigBtnClicked);
    auto *button = popup.findChild<QPushButton *>("btnOk");
    QCOMPARE(button->text(), QString("重试"));
    // click() needs no shown window, so the popup can stay hidden here.
    button->click();
    QCOMPARE(spy.count(), 1);
}

void TestPopupInforWidget::spinnerTurns_data()
{
    QTest::addColumn<bool>("counterClockwise");
    QTest::addColumn<QList<double>>("angles");
    // The angle does reach 360, and the tick after that gives 30, not 390. The other way, 0 - 30
    // wraps to 330.
    QTest::newRow("clockwise, back at 360 after 12 ticks")
        << false << QList<double> {30, 60, 90, 120, 150, 180, 210, 240, 270, 300, 330, 360, 30};
    QTest::newRow("counter-clockwise wraps below 0") << true << QList<double> {330, 300, 270};
}

void TestPopupInforWidget::spinnerTurns()
{
    QFETCH(bool, counterClockwise);
    QFETCH(QList<double>, angles);
    RoundImageWidget logo;
    logo.start(":/images/loading.svg", counterClockwise);
    QVERIFY(logo.isTurning());
    // With the timer off only the direct calls below turn the image, one step for each expected
    // angle.
    logo.stop();
    for (double angle : angles) {
        logo.onTick();
        QCOMPARE(logo.angle(), angle);
    }
}

void TestPopupInforWidget::spinnerStepAndDirectionAfterStart()
{
    RoundImageWidget logo;
    logo.setStep(40, 10);
    logo.start(":/images/loading.svg", false);
    auto *timer = logo.findChild<QTimer *>();
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 40);
    logo.setStep(500, 45);
    // After the start a new step changes the angle at once but not the running interval: 40 stays,
    // while the next tick already adds 45.
    QCOMPARE(timer->interval(), 40);
    logo.onTick();
    QCOMPARE(logo.angle(), 45.0);
    // The direction of the first start stays.
    logo.start(":/images/loading.svg", true);
    // A second start reuses the timer; another one beside it would double the speed.
    QCOMPARE(logo.findChildren<QTimer *>().size(), 1);
    logo.onTick();
    // 45 + 45 = 90: the angle is kept, and the opposite direction asked for in the second start
    // has no effect.
    QCOMPARE(logo.angle(), 90.0);
}

void TestPopupInforWidget::spinnerPausesWhileHidden()
{
    RoundImageWidget logo;
    logo.resize(30, 30);
    logo.show();
    logo.start(":/images/loading.svg", false);
    logo.hide();
    QVERIFY(!logo.isTurning());
    logo.show();
    // Showing it resumes the turning without another start(), so a spinner on a page that comes
    // back needs no help from its owner.
    QVERIFY(logo.isTurning());
}

void TestPopupInforWidget::spinnerShowsOnlyTheLeftCircle()
{
    QTemporaryDir dir;
    QImage red(20, 20, QImage::Format_ARGB32);
    red.fill(Qt::red);
    // start() takes a path, so the plain red picture has to exist as a file.
    QVERIFY(red.save(dir.path() + "/red.png"));
    RoundImageWidget logo;
    logo.resize(100, 50);
    logo.start(dir.path() + "/red.png", false);
    logo.stop();
    QImage shot(logo.size(), QImage::Format_ARGB32);
    shot.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background, which would otherwise fill the places
    // expected to stay transparent.
    logo.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    // The widget is 100 by 50, so the circle has a diameter of 50 and its centre at (25, 25); (75,
    // 25) is the same spot in the empty right half.
    QCOMPARE(QColor(shot.pixel(25, 25)), QColor(Qt::red));
    QCOMPARE(qAlpha(shot.pixel(75, 25)), 0);
    // About 32.5 from the centre, beyond the radius of 25.
    QCOMPARE(qAlpha(shot.pixel(2, 2)), 0); // outside the circle
}

QTEST_MAIN(TestPopupInforWidget)
#include "tst_popupinforwidget.moc"
