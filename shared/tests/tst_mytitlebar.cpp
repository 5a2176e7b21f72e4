/*
 * Checks a title bar widget through what a user sees and does: its background colour, its close
 * button, its title and its layout. The colour depends on an application-wide role object that is
 * installed before the bar is built, so each test sets up its own role or none, and cleanup takes
 * it out again. The child widgets are looked up by object name, which makes those names part of
 * what the tests rely on.
 */
#include "approle.h"
#include "mytitlebar.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

class FixedRole : public AppRole
{
public:
    explicit FixedRole(const QString &role)
        : m_role(role)
    { }
    QString role() const override { return m_role; }

private:
    QString m_role;
};

const QColor kTeacher(70, 69, 255);
const QColor kStudent(255, 137, 46);

// The colour the bar shows between its title and its button.
QColor shownColour(MyTitlebar &bar)
{
    bar.resize(400, 47);
    // Renders the bar into an image and reads the middle of its 400 by 47 pixels, clear of the
    // title on the left and the button on the right.
    return bar.grab().toImage().pixelColor(200, 23);
}

} // namespace

class TestMyTitlebar : public QObject
{
    Q_OBJECT
private slots:
    // Runs after each test and data row. The installed role is a local object of the test, so the
    // pointer must not stay behind.
    void cleanup() { installAppRole(nullptr); }
    void colourFollowsTheRole_data();
    void colourFollowsTheRole();
    void withoutARoleTheBarIsOrange();
    void closeButtonOnlySignals();
    void title();
    void wideningMovesOnlyTheButton();
};

void TestMyTitlebar::colourFollowsTheRole_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("teacher") << "teacher" << kTeacher;
    QTest::newRow("student") << "student" << kStudent;
    // The comparison is case-sensitive: only the exact word gives the teacher's colour, and other
    // text falls back to orange.
    QTest::newRow("Teacher, other case") << "Teacher" << kStudent;
    QTest::newRow("empty") << "" << kStudent;
}

void TestMyTitlebar::colourFollowsTheRole()
{
    QFETCH(QString, role);
    QFETCH(QColor, colour);
    const FixedRole source(role);
    installAppRole(&source);
    MyTitlebar bar;
    QCOMPARE(shownColour(bar), colour);
}

void TestMyTitlebar::withoutARoleTheBarIsOrange()
{
    MyTitlebar bar;
    QCOMPARE(shownColour(bar), kStudent);
}

void TestMyTitlebar::closeButtonOnlySignals()
{
    QWidget window;
    auto *bar = new MyTitlebar(&window);
    QSignalSpy closed(bar, &MyTitlebar::sigCloseWidget);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    auto *button = bar->findChild<QPushButton *>("btnClose");
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(closed.count(), 2);
    // The bar only signals; closing is left to whoever listens, so two clicks give two signals and
    // the window stays open.
    QVERIFY(window.isVisible());
    QVERIFY(bar->isVisible());
}

void TestMyTitlebar::title()
{
    MyTitlebar bar;
    auto *label = bar.findChild<QLabel *>("lbTitle");
    QVERIFY(label);
    QCOMPARE(label->text(), QString());
    bar.setTitle("Update");
    QCOMPARE(label->text(), QString("Update"));
    bar.setTitle(QString());
    QCOMPARE(label->text(), QString());
}

void TestMyTitlebar::wideningMovesOnlyTheButton()
{
    MyTitlebar bar;
    bar.setTitle("Update");
    auto *label = bar.findChild<QLabel *>("lbTitle");
    auto *button = bar.findChild<QPushButton *>("btnClose");
    for (const int width : {400, 900}) {
        bar.resize(width, 47);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QCOMPARE(label->mapTo(&bar, QPoint(0, 0)).x(), 20);
        // Maps the button's right edge into the bar: 15 pixels from the end, so 385 at width 400
        // and 885 at width 900, while the title stays at 20.
        QCOMPARE(button->mapTo(&bar, QPoint(button->width(), 0)).x(), width - 15);
    }
}

QTEST_MAIN(TestMyTitlebar)
#include "tst_mytitlebar.moc"
