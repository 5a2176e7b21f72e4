// A note in a window of its own over its owner window, on an X server of the
// test's own with no window manager and nothing compositing: it shows with
// the owner and the note, moves with the owner and stays above it; in a
// column, it stays on the owner whatever the owner's size, and it looks like
// the class's own dark rounded card where nothing composites.
#include "notecolumn.h"
#include "notewindow.h"
#include "widgets/popupinforwidget.h"
#include "widgettestbench.h"

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Claims, for as long as it lives, what a compositing manager of the X
// screen claims: the desktop then says something composites, though
// nothing does.
class ClaimedCompositing
{
public:
    ClaimedCompositing()
    {
        int screen = 0;
        m_connection = xcb_connect(nullptr, &screen);
        if (xcb_connection_has_error(m_connection))
            return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screen && screens.rem > 0; ++i)
            xcb_screen_next(&screens);
        const xcb_window_t owner = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, owner, screens.data->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(name.size()), name.c_str()),
                                  nullptr),
            &std::free);
        if (!atom)
            return;
        xcb_set_selection_owner(m_connection, owner, atom->atom, XCB_CURRENT_TIME);
        const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> claimed(
            xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, atom->atom), nullptr),
            &std::free);
        m_claimed = claimed && claimed->owner == owner;
    }
    // The server forgets the claim with the connection.
    ~ClaimedCompositing() { xcb_disconnect(m_connection); }
    ClaimedCompositing(const ClaimedCompositing &) = delete;
    ClaimedCompositing &operator=(const ClaimedCompositing &) = delete;

    bool claimed() const { return m_claimed; }

private:
    xcb_connection_t *m_connection = nullptr;
    bool m_claimed = false;
};

// A window as the X server has it.
struct XWindow
{
    QRect geometry; // on the root window
    bool viewable = false;
};

QString xwininfo(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xwininfo"), arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << "xwininfo failed:" << process.errorString() << process.readAllStandardError();
        return QString();
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

XWindow xWindow(const QWidget *window)
{
    const QString info = xwininfo({QStringLiteral("-id"), QString::number(window->winId())});
    const auto number = [&info](const char *label) {
        const QRegularExpression line(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(label)));
        return line.match(info).captured(1).toInt();
    };
    XWindow found;
    found.geometry
        = QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height"));
    found.viewable = info.contains(QLatin1String("Map State: IsViewable"));
    return found;
}

// Whether the X server shows the note inside its owner, low in the middle.
QString whyNotOnItsOwner(const QWidget *note, const QWidget *owner)
{
    const XWindow shown = xWindow(note);
    const XWindow under = xWindow(owner);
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

} // namespace

class TestNoteWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void showsWithOwnerAndNote_data();
    void showsWithOwnerAndNote();
    void movesWithItsOwner();
    void staysAboveItsOwnerRaised();
    void staysOnItsOwner_data();
    void staysOnItsOwner();
    void looksLikeTheClassesCard_data();
    void looksLikeTheClassesCard();

private:
    // On the screen, as the X server shows it.
    QColor shownAt(const QPoint &global) const;
    // Whether the X server stacks the upper window above the lower one.
    bool stackedAbove(QWidget *upper, QWidget *lower) const;

    WidgetTestBench m_bench;
    std::unique_ptr<QWidget> m_owner;
    QLabel *m_note = nullptr;
    NoteWindow *m_window = nullptr;
};

void TestNoteWindow::init()
{
    m_owner = std::make_unique<QWidget>();
    m_owner->setGeometry(100, 100, 600, 400);
    paintBackground(*m_owner, Qt::white);
    m_owner->show();
    m_note = new QLabel(QStringLiteral("under way"), m_owner.get());
    m_note->resize(120, 40);
    paintBackground(*m_note, Qt::darkBlue);
    m_note->hide(); // made hidden, as the lobby's notices are
    m_window = new NoteWindow(m_note, m_owner.get());
    QVERIFY(QTest::qWaitForWindowExposed(m_owner.get()));
}

void TestNoteWindow::cleanup()
{
    m_owner.reset();
}

QColor TestNoteWindow::shownAt(const QPoint &global) const
{
    return m_owner->screen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage().pixelColor(0, 0);
}

bool TestNoteWindow::stackedAbove(QWidget *upper, QWidget *lower) const
{
    // xwininfo lists the root's children topmost first.
    QList<WId> topmostFirst;
    const QRegularExpression listed(QStringLiteral("^\\s+0x([0-9a-f]+) "));
    for (const QString &line : xwininfo({QStringLiteral("-root"), QStringLiteral("-children")}).split('\n')) {
        const QRegularExpressionMatch match = listed.match(line);
        if (match.hasMatch())
            topmostFirst << WId(match.captured(1).toULongLong(nullptr, 16));
    }
    const int upperAt = topmostFirst.indexOf(upper->winId());
    const int lowerAt = topmostFirst.indexOf(lower->winId());
    return upperAt >= 0 && lowerAt >= 0 && upperAt < lowerAt;
}

void TestNoteWindow::showsWithOwnerAndNote_data()
{
    // n/N: show/hide the note, o/O: show/hide the owner, m/r: minimise/restore the owner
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
    QTest::newRow("owner minimised") << "nm" << false;
    QTest::newRow("note shown behind a minimised owner") << "mn" << false;
    QTest::newRow("owner restored") << "mnr" << true;
}

// As a child of the owner would: seen only while the owner and the note
// both show.
void TestNoteWindow::showsWithOwnerAndNote()
{
    QFETCH(QString, steps);
    QFETCH(bool, shown);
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
        case 'm':
            m_owner->showMinimized();
            break;
        case 'r':
            m_owner->showNormal();
            break;
        }
        // What the X server makes of the step reaches the windows before the next.
        m_owner->screen()->grabWindow(0, 0, 0, 1, 1);
        QCoreApplication::processEvents();
    }
    QCOMPARE(m_window->isVisible(), shown);
    QCOMPARE(m_note->isVisible(), shown);
    QCOMPARE(xWindow(m_window).viewable, shown);
}

void TestNoteWindow::movesWithItsOwner()
{
    m_window->place(QPoint(30, 300));
    m_note->show();
    QVERIFY(m_window->isWindow() && m_window->isVisible());
    QCOMPARE(m_window->pos(), m_owner->mapToGlobal(QPoint(30, 300)));
    m_owner->move(m_owner->pos() + QPoint(70, 50));
    QTRY_COMPARE(m_window->pos(), m_owner->mapToGlobal(QPoint(30, 300)));
    QTRY_COMPARE(shownAt(m_owner->mapToGlobal(QPoint(90, 320))), QColor(Qt::darkBlue));
}

void TestNoteWindow::staysAboveItsOwnerRaised()
{
    m_note->show();
    QVERIFY(stackedAbove(m_window, m_owner.get()));
    m_owner->raise();
    // A round trip to the X server: the owner's raise has reached it.
    m_owner->screen()->grabWindow(0, 0, 0, 1, 1);
    QVERIFY(stackedAbove(m_owner.get(), m_window));
    QTRY_VERIFY(stackedAbove(m_window, m_owner.get()));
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
    m_owner->setGeometry(first);
    auto *column = new NoteColumn(m_owner.get(), 60, 10);
    auto *note = new QLabel(QStringLiteral("under way"), m_owner.get());
    note->resize(240, 100);
    paintBackground(*note, Qt::darkBlue);
    NoteWindow *window = column->add(note, 1);
    note->show();
    QTRY_VERIFY2(whyNotOnItsOwner(window, m_owner.get()).isEmpty(),
                 qPrintable(whyNotOnItsOwner(window, m_owner.get())));

    if (shownAgain)
        m_owner->hide();
    m_owner->setGeometry(then);
    if (shownAgain) {
        QTRY_VERIFY(!xWindow(window).viewable);
        m_owner->show();
    }
    QTRY_VERIFY2(whyNotOnItsOwner(window, m_owner.get()).isEmpty(),
                 qPrintable(whyNotOnItsOwner(window, m_owner.get())));
    QTRY_VERIFY(stackedAbove(window, m_owner.get()));
}

void TestNoteWindow::looksLikeTheClassesCard_data()
{
    QTest::addColumn<bool>("compositing");
    QTest::newRow("nothing composites") << false;
    QTest::newRow("something composites") << true;
}

// Where nothing composites, a translucent window shows black where it is
// translucent: the lobby's notice would be a black box. It is the class's
// dark rounded card instead, with the owner showing round its corners, and
// it keeps clear of the owner's buttons, which it would hide; where something
// composites it stays translucent.
void TestNoteWindow::looksLikeTheClassesCard()
{
    QFETCH(bool, compositing);
    std::unique_ptr<ClaimedCompositing> compositor;
    if (compositing) {
        compositor = std::make_unique<ClaimedCompositing>();
        QVERIFY(compositor->claimed());
    }
    const QColor ownerColor(40, 140, 220);
    paintBackground(*m_owner, ownerColor);
    // A dialog's button where the note would lie.
    auto *button = new QPushButton(QStringLiteral("确认"), m_owner.get());
    button->setGeometry(260, 270, 80, 28);
    button->show();
    auto *column = new NoteColumn(m_owner.get(), 60, 10);
    auto *notice = new PopupInforWidget(m_owner.get(), PopupSpinnerBesideText, true, false);
    notice->setText(QStringLiteral("正在下课"));
    NoteWindow *window = column->add(notice, 0);
    window->setCornerRadius(PopupInforWidget::kCornerRadius);
    notice->show();
    QTRY_VERIFY(xWindow(window).viewable);
    if (compositing) {
        QVERIFY(!window->onOpaqueCard());
        QVERIFY(window->mask().isEmpty());
        return;
    }

    const QRect card = xWindow(window).geometry;
    QVERIFY2(!card.intersects(QRect(button->mapToGlobal(QPoint()), button->size())),
             qPrintable(QStringLiteral("the card at %1,%2 covers the button").arg(card.x()).arg(card.y())));
    for (const QPoint &corner : {card.topLeft(), card.topRight(), card.bottomLeft(), card.bottomRight()})
        QTRY_COMPARE(shownAt(corner), ownerColor);
    // Clear of the spinner and the text, at the card's left edge.
    const QPoint inside = card.topLeft() + QPoint(PopupInforWidget::kCornerRadius, card.height() / 2);
    QTRY_VERIFY2(shownAt(inside) == shownAt(inside + QPoint(0, 1)) && shownAt(inside).lightness() > 30
                     && shownAt(inside).lightness() < 100 && shownAt(inside).saturation() == 0,
                 qPrintable(QStringLiteral("the card is %1").arg(shownAt(inside).name())));
}

QTEST_MAIN(TestNoteWindow)
#include "tst_notewindow.moc"
