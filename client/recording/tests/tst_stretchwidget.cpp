#include "stretchwidget.h"
#include "widgettestbench.h"

#include <QEnterEvent>
#include <QPropertyAnimation>
#include <QtTest>

namespace {
void enter(QWidget *widget)
{
    QEnterEvent event(QPointF(1, 1), QPointF(1, 1), widget->mapToGlobal(QPoint(1, 1)));
    QCoreApplication::sendEvent(widget, &event);
}

void leave(QWidget *widget)
{
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &event);
}
} // namespace

class TestStretchWidget : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void placement_data();
    void placement();
    void followsAnchor();
    void movingOntoStripKeepsItOpen();
    void reenteringDuringSlideStillHides();
    void hidesWithAnchor();
    void newStripStacksItsContent();
    void style_data();
    void style();

private:
    // A strip of 120 x 44 for an anchor of 50 x 50 at (1000, 300).
    void fill(int contentHeight = 38);

    WidgetTestBench m_bench;
    std::unique_ptr<QWidget> m_room;
    QWidget *m_anchor = nullptr;
    StretchWidget *m_strip = nullptr;
};

void TestStretchWidget::init()
{
    m_room = std::make_unique<QWidget>();
    m_room->resize(1400, 800);
    m_anchor = new QWidget(m_room.get());
    m_anchor->setGeometry(1000, 300, 50, 50);
    m_strip = new StretchWidget(m_anchor, m_room.get());
    m_strip->setSlideDurationMs(20);
    m_strip->setLeaveDelayMs(20);
    m_room->show();
    QVERIFY(!m_strip->isVisible());
}

void TestStretchWidget::cleanup()
{
    m_room.reset();
}

void TestStretchWidget::fill(int contentHeight)
{
    auto *content = new QWidget;
    content->setFixedSize(104, contentHeight);
    m_strip->addWidget(content);
    // Null widgets are ignored.
    m_strip->addWidget(nullptr);
    m_strip->addWidget(nullptr, 5, 5);
    QCOMPARE(m_strip->size(), QSize(120, contentHeight + 6));
}

void TestStretchWidget::placement_data()
{
    QTest::addColumn<int>("placement");
    QTest::addColumn<QPoint>("pos");

    QTest::newRow("right") << 0 << QPoint(1055, 303);
    QTest::newRow("left") << 1 << QPoint(875, 303);
    QTest::newRow("below") << 2 << QPoint(965, 355);
    QTest::newRow("above") << 3 << QPoint(965, 251);
    QTest::newRow("unknown: anchor's centre") << 4 << QPoint(1025, 325);
    QTest::newRow("negative: anchor's centre") << -1 << QPoint(1025, 325);
}

void TestStretchWidget::placement()
{
    QFETCH(int, placement);
    QFETCH(QPoint, pos);
    fill();
    m_strip->setPlacement(placement);
    enter(m_anchor);
    QVERIFY(m_strip->isVisible());
    QCOMPARE(m_strip->pos(), pos);
    // The content slides in from the anchor's side and comes to rest at the origin.
    QTRY_COMPARE(m_strip->container()->pos(), QPoint(0, 0));
}

void TestStretchWidget::followsAnchor()
{
    fill();
    m_strip->setPlacement(StretchWidget::LeftOfAnchor);
    enter(m_anchor);
    m_anchor->move(900, 100);
    QCOMPARE(m_strip->pos(), QPoint(775, 103));

    // An anchor inside another widget is followed in the strip's coordinates.
    auto *bar = new QWidget(m_room.get());
    bar->setGeometry(200, 400, 300, 100);
    m_anchor->setParent(bar);
    m_anchor->setGeometry(10, 20, 50, 50);
    m_strip->updatePosition();
    QCOMPARE(m_strip->pos(), QPoint(235 - 150, 445 - 22));
}

void TestStretchWidget::movingOntoStripKeepsItOpen()
{
    fill();
    m_strip->setLeaveDelayMs(100);
    enter(m_anchor);
    leave(m_anchor);
    enter(m_strip);
    QTest::qWait(300);
    QVERIFY(m_strip->isVisible());

    leave(m_strip);
    QTRY_VERIFY(!m_strip->isVisible());
    QCOMPARE(m_strip->container()->pos(), QPoint(0, 0));
}

void TestStretchWidget::reenteringDuringSlideStillHides()
{
    fill();
    m_strip->setSlideDurationMs(400);
    enter(m_anchor);
    QTRY_COMPARE(m_strip->container()->pos(), QPoint(0, 0));
    // The anchor is entered again at the slide's first step out of sight (up,
    // below the anchor), from the slide itself: a busy event loop may run the
    // whole slide between two looks of a test.
    auto *slide = m_strip->findChild<QPropertyAnimation *>();
    QVERIFY(slide);
    bool enteredDuringSlide = false;
    connect(slide, &QVariantAnimation::valueChanged, this, [&](const QVariant &value) {
        // Setting up a slide says its values too, before it runs.
        if (enteredDuringSlide || slide->state() != QAbstractAnimation::Running || value.toPoint().y() >= 0)
            return;
        QCOMPARE(m_strip->container()->pos(), value.toPoint());
        enter(m_anchor);
        QVERIFY(m_strip->isVisible());
        enteredDuringSlide = true;
    });
    leave(m_anchor);
    QTRY_VERIFY(enteredDuringSlide);
    slide->disconnect(this);
    QTRY_VERIFY(!m_strip->isVisible());

    // Only the next enter brings it back.
    enter(m_anchor);
    QVERIFY(m_strip->isVisible());
}

void TestStretchWidget::hidesWithAnchor()
{
    fill();
    enter(m_anchor);
    m_anchor->hide();
    QVERIFY(!m_strip->isVisible());
}

void TestStretchWidget::newStripStacksItsContent()
{
    // Before any direction is set, the content goes top to bottom, as the
    // strip's first placement (below the anchor) has it.
    StretchWidget strip(m_anchor, nullptr);
    for (int i = 0; i < 2; ++i) {
        auto *content = new QWidget;
        content->setFixedSize(30, 10);
        strip.addWidget(content);
    }
    QCOMPARE(strip.size(), QSize(30 + 16, 2 * 10 + 6));
}

void TestStretchWidget::style_data()
{
    QTest::addColumn<int>("contentHeight");
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("expected");

    const QString gradient
        = QStringLiteral("QWidget#Container{background-color: qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:1, "
                         "stop:0 rgba(70,69,255,255), stop:1 rgba(129,107,255,255));border-radius:%1px;}");
    QTest::newRow("height 31") << 25 << QString() << gradient.arg("14.5");
    QTest::newRow("height 44") << 38 << QString() << gradient.arg("21");
    QTest::newRow("own style") << 25 << "QWidget{background:red;}"
                               << "QWidget{background:red;}";
}

void TestStretchWidget::style()
{
    QFETCH(int, contentHeight);
    QFETCH(QString, style);
    QFETCH(QString, expected);
    fill(contentHeight);
    m_strip->updateStyle(style);
    QCOMPARE(m_strip->container()->styleSheet(), expected);
}

QTEST_MAIN(TestStretchWidget)
#include "tst_stretchwidget.moc"
