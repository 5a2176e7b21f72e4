// A note in a native window of its own inside its owner window, on an X
// server of the test's own, as a person's desktop runs it: with no window
// manager, with openbox, and with openbox and the xcompmgr compositor. It
// shows with the owner and the note, comes back with the owner restored,
// moves with it and stays above all it draws; in a column, it stays on the
// owner whatever the owner's size, clear of its buttons, and one line at
// its foot where cards would not fit; it looks like the class's own dark
// rounded card, and every click on it reaches the owner beneath.
#include "desktopmanagers.h"
#include "notecolumn.h"
#include "notewindow.h"
#include "noticelook.h"
#include "signalwaits.h"
#include "widgets/popupinforwidget.h"
#include "widgettestbench.h"
#include "xwindows.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(DesktopManagers::Managers)

namespace {

// Whether the X server shows the note inside its owner, low in the middle.
QString whyNotOnItsOwner(const QWidget *note, const QWidget *owner)
{
    const XWindow shown = xWindow(note->winId());
    const XWindow under = xWindow(owner->winId());
    if (!shown.viewable || !under.viewable)
        return QStringLiteral("the note or its owner is not shown");
    QString where;
    QDebug(&where) << "the note at" << shown.geometry << "its owner at" << under.geometry;
    if (!under.geometry.contains(shown.geometry))
        return where;
    if (qAbs(shown.geometry.center().x() - under.geometry.center().x()) > 1)
        return QStringLiteral("not in the middle: ") + where;
    return QString();
}

// Where the mouse presses reach it.
class PressRecorder : public QWidget
{
public:
    using QWidget::QWidget;
    QList<QPoint> presses;

protected:
    void mousePressEvent(QMouseEvent *event) override { presses << event->pos(); }
};

PopupInforWidget *makeNotice(QWidget *owner, const QString &text)
{
    auto *notice = new PopupInforWidget(owner, PopupSpinnerBesideText, true, false);
    notice->setText(text);
    return notice;
}

void addDesktopRows(const char *suffix = "")
{
    for (const DesktopManagers::Managers managers :
         {DesktopManagers::Managers(DesktopManagers::None), DesktopManagers::Managers(DesktopManagers::WindowManager),
          DesktopManagers::WindowManager | DesktopManagers::Compositor}) {
        QTest::newRow(qPrintable(DesktopManagers::describe(managers) + QLatin1String(suffix))) << managers;
    }
}

} // namespace

class TestNoteWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void showsWithOwnerAndNote_data();
    void showsWithOwnerAndNote();
    void comesBackWithItsOwner_data();
    void comesBackWithItsOwner();
    void movesWithItsOwner();
    void staysInsideItsOwnerRaised();
    void staysOnItsOwner_data();
    void staysOnItsOwner();
    void linesWhereCardsWouldNotFit_data();
    void linesWhereCardsWouldNotFit();
    void showsAboveItsOwnerAfterAWindowClosedOverIt_data();
    void showsAboveItsOwnerAfterAWindowClosedOverIt();
    void clicksReachTheOwnerBeneath_data();
    void clicksReachTheOwnerBeneath();
    void looksLikeTheClassesCard_data();
    void looksLikeTheClassesCard();
    void comesBackOnceADialogIsDeleted();

private:
    // Starts what the row's desktop runs, before any window shows.
    bool startDesktop(DesktopManagers::Managers managers);
    // The owner, shown at its place, and a note of its own, made hidden as
    // the lobby's notices are.
    void makeOwner(const QRect &geometry, const QColor &color = Qt::white);
    void makeNote();

    WidgetTestBench m_bench;
    std::unique_ptr<DesktopManagers> m_desktop;
    std::unique_ptr<QWidget> m_owner;
    QLabel *m_note = nullptr;
    NoteWindow *m_window = nullptr;
};

void TestNoteWindow::init()
{
    QVERIFY(m_desktop == nullptr);
}

void TestNoteWindow::cleanup()
{
    m_owner.reset();
    m_desktop.reset();
}

bool TestNoteWindow::startDesktop(DesktopManagers::Managers managers)
{
    m_desktop = std::make_unique<DesktopManagers>(managers);
    QString error;
    if (!m_desktop->start(&error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    return true;
}

void TestNoteWindow::makeOwner(const QRect &geometry, const QColor &color)
{
    m_owner = std::make_unique<QWidget>();
    m_owner->setGeometry(geometry);
    paintBackground(*m_owner, color);
    m_owner->show();
    // A window manager frames it first, and may animate.
    QVERIFY(QTest::qWaitForWindowExposed(m_owner.get(), 30000));
}

void TestNoteWindow::makeNote()
{
    m_note = new QLabel(QStringLiteral("under way"), m_owner.get());
    m_note->resize(120, 40);
    paintBackground(*m_note, Qt::darkBlue);
    m_note->hide();
    m_window = new NoteWindow(m_note, m_owner.get());
}

void TestNoteWindow::showsWithOwnerAndNote_data()
{
    // n/N: show/hide the note, o/O: show/hide the owner
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("shown");

    QTest::newRow("made") << "" << false;
    QTest::newRow("note shown") << "n" << true;
    QTest::newRow("note hidden again") << "nN" << false;
    QTest::newRow("owner hidden") << "nO" << false;
    QTest::newRow("owner shown again") << "nOo" << true;
    QTest::newRow("note shown behind a hidden owner") << "On" << false;
    QTest::newRow("owner shown after the note") << "Ono" << true;
    QTest::newRow("note hidden behind a hidden owner") << "nONo" << false;
}

// As a child of the owner would: seen only while the owner and the note
// both show.
void TestNoteWindow::showsWithOwnerAndNote()
{
    QFETCH(QString, steps);
    QFETCH(bool, shown);
    makeOwner(QRect(100, 100, 600, 400));
    makeNote();
    QCOMPARE(m_window->size(), m_note->size());
    for (const QChar step : steps) {
        switch (step.toLatin1()) {
        case 'n':
            m_note->show();
            break;
        case 'N':
            m_note->hide();
            break;
        case 'o':
            m_owner->show();
            break;
        case 'O':
            m_owner->hide();
            break;
        }
    }
    QCOMPARE(m_note->isVisible(), shown);
    QTRY_COMPARE(xWindow(m_window->winId()).viewable, shown);
}

void TestNoteWindow::comesBackWithItsOwner_data()
{
    QTest::addColumn<DesktopManagers::Managers>("managers");
    QTest::addColumn<bool>("shownWhileMinimised"); // the note shown only while its owner is minimised
    QTest::newRow("openbox") << DesktopManagers::Managers(DesktopManagers::WindowManager) << false;
    QTest::newRow("openbox, note shown behind the minimised owner")
        << DesktopManagers::Managers(DesktopManagers::WindowManager) << true;
    QTest::newRow("openbox and xcompmgr") << (DesktopManagers::WindowManager | DesktopManagers::Compositor) << false;
}

// The owner minimised and brought back through the window manager, as a
// person picks it again: it comes back, and stays, with its note.
void TestNoteWindow::comesBackWithItsOwner()
{
    QFETCH(DesktopManagers::Managers, managers);
    QFETCH(bool, shownWhileMinimised);
    QVERIFY(startDesktop(managers));
    makeOwner(QRect(100, 100, 600, 400));
    makeNote();
    if (!shownWhileMinimised) {
        m_note->show();
        QTRY_VERIFY(xWindow(m_window->winId()).viewable);
    }

    m_owner->showMinimized();
    QTRY_COMPARE_WITH_TIMEOUT(wmState(m_owner->winId()), QStringLiteral("Iconic"), 30000);
    QTRY_VERIFY(!xWindow(m_window->winId()).viewable);
    if (shownWhileMinimised)
        m_note->show();
    QVERIFY(!xWindow(m_window->winId()).viewable);

    QVERIFY(xdotool({QStringLiteral("windowactivate"), QString::number(m_owner->winId())}));
    QTRY_COMPARE_WITH_TIMEOUT(wmState(m_owner->winId()), QStringLiteral("Normal"), 30000);
    QTRY_VERIFY(xWindow(m_window->winId()).viewable);
    const QString why = whyNotShownThroughout(m_owner->winId(), {m_window->winId()}, 3000);
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

void TestNoteWindow::movesWithItsOwner()
{
    makeOwner(QRect(100, 100, 600, 400));
    makeNote();
    m_window->place(QPoint(30, 300));
    m_note->show();
    QVERIFY(!m_window->isWindow() && m_window->isVisible());
    QTRY_COMPARE(xWindow(m_window->winId()).geometry.topLeft(),
                 xWindow(m_owner->winId()).geometry.topLeft() + QPoint(30, 300));
    m_owner->move(m_owner->pos() + QPoint(70, 50));
    QTRY_COMPARE(xWindow(m_owner->winId()).geometry.topLeft(), QPoint(170, 150));
    QTRY_COMPARE(xWindow(m_window->winId()).geometry.topLeft(), QPoint(200, 450));
    QTRY_COMPARE(shownScreen().pixelColor(QPoint(220, 470)), QColor(Qt::darkBlue));
}

// A window inside the owner's, where no window manager sees it: above all
// the owner draws however the owner is raised.
void TestNoteWindow::staysInsideItsOwnerRaised()
{
    makeOwner(QRect(100, 100, 600, 400));
    makeNote();
    m_window->place(QPoint(30, 300));
    m_note->show();
    QTRY_VERIFY(xWindow(m_window->winId()).viewable);
    QCOMPARE(xWindow(m_window->winId()).parent, m_owner->winId());
    m_owner->raise();
    // A round trip to the X server: the owner's raise has reached it.
    shownScreen();
    QTRY_COMPARE(shownScreen().pixelColor(xWindow(m_window->winId()).geometry.topLeft() + QPoint(4, 4)),
                 QColor(Qt::darkBlue));
}

void TestNoteWindow::staysOnItsOwner_data()
{
    QTest::addColumn<QRect>("first");
    QTest::addColumn<QRect>("then");
    QTest::addColumn<bool>("shownAgain"); // hidden meanwhile

    // The lobby's course list and its login form.
    const QRect courseList(60, 60, 1140, 700);
    const QRect login(300, 200, 682, 382);
    QTest::newRow("resized smaller") << courseList << QRect(courseList.topLeft(), login.size()) << false;
    QTest::newRow("resized larger") << login << QRect(login.topLeft(), courseList.size()) << false;
    QTest::newRow("shown again at another place") << courseList << login << true;
    QTest::newRow("shown again at another size") << login << courseList << true;
}

// The upper of two notes, in a column over the owner (as the lobby's notices
// are), whatever becomes of the owner.
void TestNoteWindow::staysOnItsOwner()
{
    QFETCH(QRect, first);
    QFETCH(QRect, then);
    QFETCH(bool, shownAgain);
    makeOwner(first);
    auto *column = new NoteColumn(m_owner.get(), 2, 60, 10);
    PopupInforWidget *note = makeNotice(m_owner.get(), QStringLiteral("under way"));
    NoteWindow *window = column->add(note, 1);
    note->show();
    QTRY_VERIFY2(whyNotOnItsOwner(window, m_owner.get()).isEmpty(),
                 qPrintable(whyNotOnItsOwner(window, m_owner.get())));

    if (shownAgain)
        m_owner->hide();
    m_owner->setGeometry(then);
    if (shownAgain) {
        QTRY_VERIFY(!xWindow(window->winId()).viewable);
        m_owner->show();
    }
    QTRY_VERIFY2(whyNotOnItsOwner(window, m_owner.get()).isEmpty(),
                 qPrintable(whyNotOnItsOwner(window, m_owner.get())));
}

void TestNoteWindow::linesWhereCardsWouldNotFit_data()
{
    QTest::addColumn<QSize>("owner");
    QTest::addColumn<bool>("lines");
    QTest::newRow("the course list") << QSize(1140, 700) << false;
    QTest::newRow("the login form") << QSize(682, 382) << true;
}

// Two notes: cards low in the middle of a large owner; on one too small for
// both cards below its middle, where it shows what it holds, one line each
// at its foot, below its middle whatever the text.
void TestNoteWindow::linesWhereCardsWouldNotFit()
{
    QFETCH(QSize, owner);
    QFETCH(bool, lines);
    makeOwner(QRect(QPoint(40, 40), owner));
    auto *column = new NoteColumn(m_owner.get(), 2, 60, 10);
    QList<NoteWindow *> windows;
    const QStringList texts {QStringLiteral("下课请求尚未送达服务器，正在重试..."),
                             QStringLiteral("板书尚未保存到服务器，正在重试...")};
    for (int row = 0; row < 2; ++row) {
        PopupInforWidget *note = makeNotice(m_owner.get(), texts[row]);
        windows << column->add(note, row);
        note->show();
    }
    for (NoteWindow *window : windows) {
        QTRY_VERIFY(xWindow(window->winId()).viewable);
        const QRect shown = xWindow(window->winId()).geometry.translated(-xWindow(m_owner->winId()).geometry.topLeft());
        QVERIFY2(shown.top() >= owner.height() / 2, qPrintable(QStringLiteral("a note at %1").arg(shown.top())));
        // A card is 100 pixels high.
        QCOMPARE(shown.height() < 100, lines);
        // Its whole text on its line.
        const QLabel *text = window->findChild<QLabel *>(QStringLiteral("lbText_2"));
        QVERIFY(!lines || text->width() >= text->sizeHint().width());
    }
    if (lines)
        QCOMPARE(xWindow(windows[0]->winId()).geometry.bottom(), xWindow(m_owner->winId()).geometry.bottom() - 10);
}

void TestNoteWindow::showsAboveItsOwnerAfterAWindowClosedOverIt_data()
{
    QTest::addColumn<DesktopManagers::Managers>("managers");
    addDesktopRows();
}

// As the lobby's notices come when a class window closes over it: the owner
// hidden under the other window, one note shown while it is, the other once
// the owner is back; both show above it.
void TestNoteWindow::showsAboveItsOwnerAfterAWindowClosedOverIt()
{
    QFETCH(DesktopManagers::Managers, managers);
    QVERIFY(startDesktop(managers));
    // The lobby's course list.
    makeOwner(QRect(40, 40, 1140, 700));
    auto *column = new NoteColumn(m_owner.get(), 2, 60, 10);
    PopupInforWidget *boardNotice = makeNotice(m_owner.get(), QStringLiteral("板书尚未保存到服务器，正在重试..."));
    PopupInforWidget *endNotice = makeNotice(m_owner.get(), QStringLiteral("下课请求尚未送达服务器，正在重试..."));
    const QList<NoteWindow *> windows {column->add(endNotice, 0), column->add(boardNotice, 1)};

    QWidget classWindow;
    classWindow.move(m_owner->pos());
    m_owner->hide();
    classWindow.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&classWindow, 30000));
    boardNotice->show();
    classWindow.close();
    m_owner->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_owner.get(), 30000));
    endNotice->show();

    const int radius = qRound(PopupInforWidget::kCornerRadius * m_owner->devicePixelRatioF());
    for (NoteWindow *window : windows) {
        QTRY_VERIFY(xWindow(window->winId()).viewable);
        const QString why = waitUntilRight(
            [&] { return whyNotACard(shownScreen(), xWindow(window->winId()).geometry, Qt::white, radius); });
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }
}

void TestNoteWindow::clicksReachTheOwnerBeneath_data()
{
    QTest::addColumn<DesktopManagers::Managers>("managers");
    addDesktopRows();
}

// A click on a note goes to what lies beneath it in the owner, as if the
// note were not there.
void TestNoteWindow::clicksReachTheOwnerBeneath()
{
    QFETCH(DesktopManagers::Managers, managers);
    QVERIFY(startDesktop(managers));
    makeOwner(QRect(100, 100, 600, 400));
    auto *beneath = new PressRecorder(m_owner.get());
    beneath->setGeometry(0, 200, 600, 200);
    beneath->show();
    makeNote();
    m_window->place(QPoint(200, 300));
    m_note->show();
    QTRY_VERIFY(xWindow(m_window->winId()).viewable);
    QTRY_COMPARE(shownScreen().pixelColor(xWindow(m_window->winId()).geometry.topLeft() + QPoint(4, 4)),
                 QColor(Qt::darkBlue));

    const QPoint at = xWindow(m_window->winId()).geometry.center();
    QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                     QStringLiteral("click"), QStringLiteral("1")}));
    QTRY_COMPARE_WITH_TIMEOUT(beneath->presses.size(), 1, 20000);
    QCOMPARE(beneath->mapTo(m_owner.get(), beneath->presses.first()),
             at - xWindow(m_owner->winId()).geometry.topLeft());
}

void TestNoteWindow::looksLikeTheClassesCard_data()
{
    QTest::addColumn<DesktopManagers::Managers>("managers");
    addDesktopRows();
}

// The class's dark rounded card, whatever composites the desktop and at
// whatever scale: an even dark grey, the owner round its corners, never
// black; and clear of the owner's buttons, which it would hide.
void TestNoteWindow::looksLikeTheClassesCard()
{
    QFETCH(DesktopManagers::Managers, managers);
    QVERIFY(startDesktop(managers));
    const QColor ownerColor(40, 140, 220);
    makeOwner(QRect(20, 20, 560, 400), ownerColor);
    // A dialog's button where the note would lie.
    auto *button = new QPushButton(QStringLiteral("确认"), m_owner.get());
    button->setGeometry(240, 270, 80, 28);
    button->show();
    auto *column = new NoteColumn(m_owner.get(), 1, 60, 10);
    PopupInforWidget *notice = makeNotice(m_owner.get(), QStringLiteral("正在下课"));
    NoteWindow *window = column->add(notice, 0);
    notice->show();
    QTRY_VERIFY(xWindow(window->winId()).viewable);

    const QRect cardInOwner(m_owner->mapFromGlobal(window->mapToGlobal(QPoint())), window->size());
    QVERIFY2(
        !cardInOwner.intersects(button->geometry()),
        qPrintable(QStringLiteral("the card at %1,%2 covers the button").arg(cardInOwner.x()).arg(cardInOwner.y())));
    const QRect card = xWindow(window->winId()).geometry;
    const int radius = qRound(PopupInforWidget::kCornerRadius * m_owner->devicePixelRatioF());
    const QString why = waitUntilRight([&] { return whyNotACard(shownScreen(), card, ownerColor, radius); });
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

// A dialog that the notes moved away from, deleted while it shows (as the
// lobby's warnings are on their OK), lets them back where they belong.
void TestNoteWindow::comesBackOnceADialogIsDeleted()
{
    QVERIFY(startDesktop(DesktopManagers::WindowManager));
    makeOwner(QRect(100, 100, 600, 400));
    auto *column = new NoteColumn(m_owner.get(), 1, 60, 10);
    PopupInforWidget *notice = makeNotice(m_owner.get(), QStringLiteral("正在下课"));
    NoteWindow *window = column->add(notice, 0);
    notice->show();
    QTRY_VERIFY(xWindow(window->winId()).viewable);
    const QPoint belongs = window->pos();

    auto *dialog = new QWidget(m_owner.get());
    dialog->setGeometry(100, 100, 400, 250);
    auto *ok = new QPushButton(QStringLiteral("确定"), dialog);
    ok->setGeometry(QRect(belongs, QSize(80, 28)).translated(-dialog->pos() + QPoint(80, 40)));
    dialog->show();
    QTRY_VERIFY(window->pos() != belongs);
    dialog->deleteLater();
    QTRY_COMPARE(window->pos(), belongs);
}

QTEST_MAIN(TestNoteWindow)
#include "tst_notewindow.moc"
