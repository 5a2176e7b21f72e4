// A note in a window of its own over its owner window, on an X server of the
// test's own with no window manager: it shows with the owner and the note,
// moves with the owner and stays above it.
#include "notewindow.h"
#include "widgettestbench.h"

#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QtTest>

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
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    if (!xwininfo.waitForFinished(30000) || xwininfo.exitStatus() != QProcess::NormalExit || xwininfo.exitCode() != 0) {
        qWarning() << "xwininfo failed:" << xwininfo.errorString() << xwininfo.readAllStandardError();
        return false;
    }
    QList<WId> topmostFirst;
    const QRegularExpression listed(QStringLiteral("^\\s+0x([0-9a-f]+) "));
    for (const QString &line : QString::fromLocal8Bit(xwininfo.readAllStandardOutput()).split(QLatin1Char('\n'))) {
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
    QTest::addColumn<QString>("steps"); // n/N: show/hide the note, o/O: show/hide the owner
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
    QCOMPARE(m_window->isVisible(), shown);
    QCOMPARE(m_note->isVisible(), shown);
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

QTEST_MAIN(TestNoteWindow)
#include "tst_notewindow.moc"
