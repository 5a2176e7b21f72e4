/*
 * Tests the shared widgets without showing them on screen. Events are sent straight to a widget
 * and signals counted with spies, while painting is checked by rendering into an image and reading
 * single pixels. Each test runs between init() and cleanup(), which set and reset the process-wide
 * screen metrics. Expected positions and sizes are exact pixel values, so a change to a widget's
 * geometry has to be matched here.
 */
#include "util/screenscale.h"
#include "widgets/boxshadowwidget.h"
#include "widgets/imagecheckbox.h"
#include "widgets/imagelabel.h"
#include "widgets/mycombobox.h"
#include "widgets/mytooltipswidget.h"
#include "widgets/nofocusframedelegate.h"
#include "widgets/scrollbarstyle.h"
#include "widgets/userdefinedlabel.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTabletEvent>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

namespace {

// Renders without the window background flag, so pixels that neither the widget nor its children
// paint stay fully transparent. Tests rely on alpha 0 meaning "nothing drawn here".
QImage renderOf(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The 34 by 24 size matters to checkBoxPictures(), which probes the picture near its far corner.
QString savedImage(const QTemporaryDir &dir, const QString &name, const QColor &colour)
{
    QImage image(34, 24, QImage::Format_ARGB32);
    image.fill(colour);
    const QString path = dir.path() + "/" + name;
    image.save(path);
    return path;
}

// Delivers the event synchronously, so spies can be read right after the call. A release names the
// left button as its cause but reports no button still held, as a real one does.
void sendTablet(QWidget *widget, QEvent::Type type)
{
    const QPointF at(5, 5);
    QTabletEvent event(type, at, widget->mapToGlobal(at.toPoint()), QTabletEvent::Stylus, QTabletEvent::Pen, 0.5, 0, 0,
                       0, 0, 0, Qt::NoModifier, 1, Qt::LeftButton,
                       type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton);
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace

class TestCommonWidgets : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void shadowRings();
    void shadowFollowsItsWidgets();
    void toolTips_data();
    void toolTips();
    void imageLabelClicks();
    void imageLabelTablet();
    void checkBoxPictures();
    void comboBoxList();
    void enterAndLeave();
    void scrollBarStyle();
};

void TestCommonWidgets::init()
{
    // Fixed values keep the tests independent of the machine's own screen.
    setScreenMetrics(ScreenMetrics {0, 1440, 900, 111, 111});
}

void TestCommonWidgets::cleanup()
{
    setScreenMetrics(ScreenMetrics());
}

void TestCommonWidgets::shadowRings()
{
    BoxShadowWidget box;
    box.resize(200, 200);
    QVERIFY(box.shadowRings().isEmpty());
    const QImage empty = renderOf(box);
    QCOMPARE(empty.pixel(100, 100), qRgba(0, 0, 0, 0));

    auto *child = new QWidget(&box);
    child->setGeometry(40, 30, 50, 20);
    box.addShadowWidget(child);
    box.addShadowWidget(child); // once only
    // The number of rings follows the largest of the three widths: 5 here, and 4 for each widget
    // with the widths 0, 2, 4 in the next test.
    box.setShadowWidths(3, 5, 2);
    const QVector<BoxShadowWidget::Ring> rings = box.shadowRings();
    QCOMPARE(rings.size(), 5);
    // Each ring has half the alpha of the one before, rounded down.
    const int alphas[] = {127, 63, 31, 15, 7};
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(rings[i].color.alpha(), alphas[i]);
        // The top stays; the sides grow a pixel a ring, the bottom every second ring.
        QCOMPARE(rings[i].rect, QRect(40 - i, 30, 50 + 2 * i, 20 + i / 2));
    }

    // A grandchild is placed in the box's coordinates.
    auto *inner = new QWidget(child);
    inner->setGeometry(5, 6, 10, 10);
    box.addShadowWidget(inner);
    box.setShadowColor(QColor(0, 0, 0, 127));
    const QVector<BoxShadowWidget::Ring> both = box.shadowRings();
    QCOMPARE(both.size(), 10);
    // Rings are listed widget by widget in the order added, so index 5 is the inner widget's
    // first. Its place is the child's (40, 30) plus its own (5, 6).
    QCOMPARE(both[5].rect, QRect(45, 36, 10, 10));
    // The first ring takes half the alpha of the colour set: 127 gives 63.
    QCOMPARE(both[5].color.alpha(), 63);

    const QImage painted = renderOf(box);
    // Ring 3 starts at x = 40 - 3 = 37, while the child itself starts at 40, so only the shadow
    // can have painted this pixel.
    QVERIFY(qAlpha(painted.pixel(37, 40)) > 0); // left of the child, on a ring
    QCOMPARE(qAlpha(painted.pixel(150, 150)), 0);
}

void TestCommonWidgets::shadowFollowsItsWidgets()
{
    BoxShadowWidget box;
    box.setShadowWidths(0, 2, 4);
    auto *first = new QWidget(&box);
    auto *second = new QWidget(&box);
    box.addShadowWidget(first);
    box.addShadowWidget(second);
    QCOMPARE(box.shadowRings().size(), 8);
    // The box has to drop the deleted widget by itself: one widget and its four rings remain.
    delete first;
    QCOMPARE(box.shadowWidgets(), QList<QWidget *> {second});
    QCOMPARE(box.shadowRings().size(), 4);
    renderOf(box); // no dangling widget is touched
}

void TestCommonWidgets::toolTips_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("firstLine");
    // "carema" is the spelling the widget reacts to. The last row passes "camera" and expects it
    // to be treated as an unknown kind.
    QTest::newRow("camera") << "carema" << QSize(430, 137) << 5
                            << "1. 杀毒软件（如360卫士，百度卫士等）弹出提示信息，请选择“允许“；";
    QTest::newRow("microphone") << "mic" << QSize(430, 177) << 7
                                << "温馨提示：如果您无法看到绿条滚动，请按以下方式排查：";
    QTest::newRow("speaker") << "sound" << QSize(430, 177) << 7
                             << "温馨提示：如果您无法看到听到声音，请按以下方式排查：";
    QTest::newRow("other keeps the size") << "camera" << QSize(430, 137) << 0 << "";
}

void TestCommonWidgets::toolTips()
{
    QFETCH(QString, kind);
    QFETCH(int, lines);
    QFETCH(QString, firstLine);
    MyToolTipsWidget tips;
    QCOMPARE(tips.size(), QSize(430, 177));
    // Set first so that the size differs from the initial 430 by 177. An unknown kind must then
    // keep the height of 137 and still clear the five lines.
    tips.setDeviceKind("carema");
    tips.setDeviceKind(kind);
    QTEST(tips.size(), "size");
    auto *label = tips.findChild<QLabel *>("lbText");
    QTextDocument document;
    document.setHtml(label->text());
    // A document without text still has one block, so one is taken off when no lines are expected:
    // 1 - 1 = 0.
    QCOMPARE(document.blockCount() - (lines == 0 ? 1 : 0), lines);
    if (lines > 0)
        QCOMPARE(document.firstBlock().text(), firstLine);
    QVERIFY(!renderOf(tips).isNull());
}

void TestCommonWidgets::imageLabelClicks()
{
    ImageLabel label;
    label.resize(40, 40);
    QSignalSpy clicked(&label, &ImageLabel::clicked);
    // Sends a press and a release, which together must count as one click.
    QTest::mouseClick(&label, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
    QVERIFY(!label.isPressed());

    // A release without a press is no click.
    QTest::mouseRelease(&label, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);

    label.setClickable(false);
    QTest::mouseClick(&label, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);

    label.setImage("/nonexistent.png");
    QVERIFY(label.image().isNull());
}

void TestCommonWidgets::imageLabelTablet()
{
    ImageLabel label;
    label.resize(40, 40);
    QSignalSpy clicked(&label, &ImageLabel::clicked);
    sendTablet(&label, QEvent::TabletPress);
    QCOMPARE(clicked.count(), 0);
    // A release alone is a click, press or not.
    sendTablet(&label, QEvent::TabletRelease);
    QCOMPARE(clicked.count(), 1);
    sendTablet(&label, QEvent::TabletRelease);
    QCOMPARE(clicked.count(), 2);
    label.setClickable(false);
    sendTablet(&label, QEvent::TabletRelease);
    // Switching clicks off covers the pen as well as the mouse.
    QCOMPARE(clicked.count(), 2);
}

void TestCommonWidgets::checkBoxPictures()
{
    QTemporaryDir dir;
    ImageCheckBox box;
    box.resize(60, 30);
    // Gives the reference picture for the fallback; it needs the same size as the box, as the two
    // renderings are compared whole.
    QCheckBox plain;
    plain.resize(60, 30);
    box.setCheckedImage(savedImage(dir, "on.png", Qt::green));
    box.setUncheckedImage(QString()); // ignored

    // Unchecked without a picture: the standard check box.
    QCOMPARE(renderOf(box), renderOf(plain));

    box.setChecked(true);
    const QImage checked = renderOf(box);
    QCOMPARE(QColor(checked.pixel(4 + 2, 2)), QColor(Qt::green));
    // The picture's last pixel, (33, 23), lands on (37, 23): it is drawn unscaled and moved only
    // sideways.
    QCOMPARE(QColor(checked.pixel(4 + 33, 23)), QColor(Qt::green));
    // Being empty, this also shows that the standard indicator is not painted under the picture.
    QCOMPARE(qAlpha(checked.pixel(2, 2)), 0); // shifted right by 4

    box.setUncheckedImage(savedImage(dir, "off.png", Qt::red));
    box.setChecked(false);
    // The unchecked picture is not shifted: moved right by 4, it would leave this pixel
    // transparent.
    QCOMPARE(QColor(renderOf(box).pixel(1, 1)), QColor(Qt::red));
}

void TestCommonWidgets::comboBoxList()
{
    MyComboBox combo;
    combo.addItems({"Camera A", "Camera B"});
    auto *delegate = qobject_cast<NoFocusFrameDelegate *>(combo.itemDelegate());
    QVERIFY(delegate);
    QCOMPARE(combo.view()->selectionMode(), QAbstractItemView::NoSelection);
    // The view's parent is the popup's container, which is where the window flags checked next
    // have to be set.
    QCOMPARE(combo.view()->parentWidget()->objectName(), QString("containerObj"));
    QVERIFY(combo.view()->parentWidget()->windowFlags().testFlag(Qt::NoDropShadowWindowHint));
    QVERIFY(delegate->accent());
    combo.setAccent(false);
    // The combo box passes the setting on to its delegate, whose own default is on.
    QVERIFY(!delegate->accent());

    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 120, 32);
    const QModelIndex index = combo.model()->index(0, 0);
    QCOMPARE(delegate->sizeHint(option, index).height(), 32);
    auto paintItem = [&](bool focused) {
        QImage image(120, 32, QImage::Format_ARGB32);
        // Black shows that the delegate paints the background itself, as neither expected colour
        // could be left over from the fill.
        image.fill(Qt::black);
        QPainter painter(&image);
        // Selected is set in both cases, so a white result proves that the highlight is
        // suppressed; focus is the state that brings the tint.
        option.state = focused ? QStyle::State_HasFocus | QStyle::State_Selected : QStyle::State_Selected;
        delegate->paint(&painter, option, index);
        return image;
    };
    // No selection highlight, a light tint under the pointer.
    QCOMPARE(QColor(paintItem(false).pixel(3, 3)), QColor(Qt::white));
    QCOMPARE(QColor(paintItem(true).pixel(3, 3)), QColor(249, 249, 249));
}

void TestCommonWidgets::enterAndLeave()
{
    UserDefinedLabel label("hover me");
    QSignalSpy entered(&label, &UserDefinedLabel::sigEnter);
    QSignalSpy left(&label, &UserDefinedLabel::sigLeave);
    QEvent enter(QEvent::Enter);
    // Sent directly, so the test needs neither a visible window nor a real pointer.
    QCoreApplication::sendEvent(&label, &enter);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&label, &leave);
    QCOMPARE(entered.count(), 1);
    QCOMPARE(left.count(), 1);
}

void TestCommonWidgets::scrollBarStyle()
{
    // The shared sheet reaches the scroll bars inside the widget: they get
    // the thin width it sets instead of the style's own.
    QScrollArea area;
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Measured before the sheet is applied; the check that it is not 8 rules out a style whose own
    // width would let the test pass without the sheet.
    const int plainWidth = area.verticalScrollBar()->sizeHint().width();
    applyScrollBarStyle(&area);
    QVERIFY(area.styleSheet().contains("QScrollBar:vertical"));
    // Style sheets take effect when a widget is polished, which normally happens on showing it.
    // The area is never shown, so it and then its scroll bar are polished by hand.
    area.ensurePolished();
    area.verticalScrollBar()->ensurePolished();
    QCOMPARE(area.verticalScrollBar()->sizeHint().width(), 8);
    QVERIFY(plainWidth != 8);
    // A null widget must be accepted; the check is that this call returns.
    applyScrollBarStyle(nullptr);
}

// Creates the QApplication that widgets need before any of them is constructed.
QTEST_MAIN(TestCommonWidgets)
#include "tst_commonwidgets.moc"
