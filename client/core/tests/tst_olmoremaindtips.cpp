/*
 * Drives a single upload row through its public calls and reads the outcome back from child
 * widgets found by object name or type. Each test builds its own row, so no state passes between
 * them. The usual path is setFile, then progress or task state calls carrying the same path, then
 * checks of page, percent and height. Height tells the states apart: 27 while waiting, 63 while
 * uploading or failed, 0 once done.
 */
#include "widgets/imagelabel.h"
#include "widgets/olmoremaindtips.h"

#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QtTest>

namespace {

const QString kPath = QStringLiteral("/videos/lesson-42.mp4");

// The label must exist under this object name: findChild returns null for an unknown one and the
// call through it would crash.
QString text(const OlmoRemaindTips &row, const char *label)
{
    return row.findChild<QLabel *>(label)->text();
}

QString page(const OlmoRemaindTips &row)
{
    return row.findChild<QStackedWidget *>()->currentWidget()->objectName();
}

QProgressBar *bar(const OlmoRemaindTips &row)
{
    return row.findChild<QProgressBar *>("progressBar");
}

} // namespace

// Qt Test runs the private slots; a slot with a matching _data slot runs once per row of that
// table, so the two names must be changed together.
class TestOlmoRemaindTips : public QObject
{
    Q_OBJECT
private slots:
    void startsWaiting();
    void states_data();
    void states();
    void percentNeverGoesBack();
    void progress_data();
    void progress();
    void otherFilesAreIgnored();
    void title_data();
    void title();
    void uploadAgain();
};

void TestOlmoRemaindTips::startsWaiting()
{
    OlmoRemaindTips row;
    QCOMPARE(page(row), QString("page_2"));
    QCOMPARE(row.height(), 27);
    QCOMPARE(row.width(), 270);
    for (const char *name : {"lbName", "lbNameError"})
        QCOMPARE(text(row, name), QString("课程视频文件..."));
    for (const char *name : {"label_2", "lbPercent"})
        QCOMPARE(text(row, name), QString("0%"));
    QVERIFY(!row.findChild<ImageLabel *>()->image().isNull());
}

void TestOlmoRemaindTips::states_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("barShown");
    QTest::addColumn<bool>("failedShown");
    QTest::addColumn<int>("height");
    // An empty chunk means the colour is not checked for that row.
    QTest::addColumn<QString>("chunk");
    QTest::newRow("waiting") << 0 << "page_2" << false << false << 27 << "";
    QTest::newRow("uploading") << 1 << "page" << true << false << 63 << "rgba(70,69,255,1)";
    QTest::newRow("failed") << 2 << "page" << true << true << 63 << "rgba(255,95,95,1)";
}

void TestOlmoRemaindTips::states()
{
    QFETCH(int, state);
    QFETCH(QString, chunk);
    OlmoRemaindTips row;
    row.setState(OlmoRemaindTips::Failed, 10); // start away from every row's look
    // A negative percent leaves the shown one alone, so these calls change the state only.
    row.setState(1, -1);
    row.setState(state, -1);
    // QTEST compares with the named column of the current row, which is why page and height are
    // not fetched above.
    QTEST(page(row), "page");
    // The row is never shown, so isVisible() would be false for its children whatever the state;
    // isHidden() reads the child's own flag.
    QTEST(!bar(row)->isHidden(), "barShown");
    QTEST(!row.findChild<QWidget *>("failed_widget")->isHidden(), "failedShown");
    QTEST(row.height(), "height");
    QTEST(row.visibleHeight(), "height");
    if (!chunk.isEmpty())
        QVERIFY(bar(row)->styleSheet().contains("chunk{background-color:" + chunk));
    // Unknown states change nothing.
    row.setState(7, -1);
    QTEST(page(row), "page");
}

void TestOlmoRemaindTips::percentNeverGoesBack()
{
    OlmoRemaindTips row;
    row.setFile("a|b|c", kPath);
    row.onProgress(kPath, 30, 100);
    // Neither a late, smaller report (20 after 30) nor a negative percent may lower what is shown.
    row.onProgress(kPath, 20, 100);
    row.setState(OlmoRemaindTips::Uploading, -5);
    for (const char *name : {"label_2", "lbPercent"})
        QCOMPARE(text(row, name), QString("30%"));
    QCOMPARE(bar(row)->value(), 30);
    // 99.9 is cut, not rounded: 100% must not appear before everything is sent.
    row.onProgress(kPath, 999, 1000);
    QCOMPARE(text(row, "label_2"), QString("99%"));
}

void TestOlmoRemaindTips::progress_data()
{
    QTest::addColumn<qint64>("sent");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("percent");
    QTest::addColumn<int>("visibleHeight");
    QTest::addColumn<bool>("failedShown");
    QTest::newRow("part") << qint64(1) << qint64(3) << "33%" << 63 << false;
    // Both values are multiples of 2^32, so narrowing them to 32 bits would leave 0 of 0 instead
    // of 75%.
    QTest::newRow("past 32 bits") << qint64(3) * (qint64(1) << 32) << qint64(4) * (qint64(1) << 32) << "75%" << 63
                                  << false;
    QTest::newRow("all sent") << qint64(500) << qint64(500) << "100%" << 0 << false;
    // A total of zero must not be divided by; an empty file counts as finished.
    QTest::newRow("nothing of nothing is done") << qint64(0) << qint64(0) << "100%" << 0 << false;
    QTest::newRow("negative is a failure") << qint64(-1) << qint64(500) << "0%" << 63 << true;
}

void TestOlmoRemaindTips::progress()
{
    QFETCH(qint64, sent);
    QFETCH(qint64, total);
    QFETCH(int, visibleHeight);
    QWidget list;
    // Created before list.show(), which shows it along with its parent. A child added to a visible
    // parent stays hidden until shown itself, and the isHidden() check would then mean nothing.
    OlmoRemaindTips row(&list);
    row.setFile("a|b|c", kPath);
    list.show();
    row.onProgress(kPath, sent, total);
    QTEST(text(row, "label_2"), "percent");
    QTEST(row.visibleHeight(), "visibleHeight");
    QCOMPARE(row.isHidden(), visibleHeight == 0);
    QTEST(!row.findChild<QWidget *>("failed_widget")->isHidden(), "failedShown");
}

void TestOlmoRemaindTips::otherFilesAreIgnored()
{
    OlmoRemaindTips row;
    row.setFile("a|b|c", kPath);
    QVERIFY(row.isForFile(kPath));
    // The whole path has to match; a common beginning is not enough.
    QVERIFY(!row.isForFile(kPath + "x"));
    row.onProgress("/videos/other.mp4", 50, 100);
    row.onTaskState("/videos/other.mp4", true);
    // The title is dropped too, because its file name differs from the one given to setFile.
    row.setTitle("x|y|z", "Tom");
    QCOMPARE(text(row, "lbPercent"), QString("0%"));
    QCOMPARE(row.visibleHeight(), 27);
    QCOMPARE(text(row, "lbNameError"), QString("课程视频文件..."));

    row.onTaskState(kPath, false);
    QCOMPARE(page(row), QString("page"));
    QVERIFY(!row.findChild<QWidget *>("failed_widget")->isHidden());
    // A success reported after a failure still finishes the row.
    row.onTaskState(kPath, true);
    QCOMPARE(row.visibleHeight(), 0);
}

void TestOlmoRemaindTips::title_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("names");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("toolTip");
    // The third pipe part goes in brackets after the names; the fourth is ignored.
    QTest::newRow("pipes: names and third part") << "20240301|9|数学课|x"
                                                 << "小明" << 1 << "小明(数学课)"
                                                 << "小明(数学课)";
    QTest::newRow("pipes without names") << "a|b|c"
                                         << "" << 1 << "(c)"
                                         << "(c)";
    // Without a third part there is nothing to show, so the starting title and the empty tool tip
    // stay.
    QTest::newRow("only two pipe parts: unchanged") << "a|b"
                                                    << "小明" << 1 << "课程视频文件..."
                                                    << "";
    QTest::newRow("free lesson") << "room-英语-9"
                                 << "Ann,Bob" << 1 << "自由课程(英语)-Ann,Bob"
                                 << "自由课程(英语)-Ann,Bob";
    // Here missing names get a placeholder, while the pipe form just leaves them out.
    QTest::newRow("free lesson without students") << "room-英语"
                                                  << "" << 1 << "自由课程(英语)-无听课学生"
                                                  << "自由课程(英语)-无听课学生";
    QTest::newRow("second row of a name") << "a|b|c"
                                          << "Tom" << 2 << "Tom(c)_2"
                                          << "Tom(c)_2";
    QTest::newRow("exactly 18 shown whole") << "a|b|0123456789012345"
                                            << "" << 1 << "(0123456789012345)"
                                            << "(0123456789012345)";
    // The brackets count: 17 digits and 2 brackets make 19, so the first 18 characters are kept
    // and "..." follows, losing the closing bracket. The tool tip keeps the whole title.
    QTest::newRow("19 cut to 18") << "a|b|01234567890123456"
                                  << "" << 1 << "(01234567890123456..."
                                  << "(01234567890123456)";
    // Filling a pattern with chained arg() calls would replace the markers inside the names
    // themselves.
    QTest::newRow("percent signs kept") << "a|b|%1%2"
                                        << "%3" << 1 << "%3(%1%2)"
                                        << "%3(%1%2)";
}

void TestOlmoRemaindTips::title()
{
    QFETCH(QString, fileName);
    QFETCH(QString, names);
    QFETCH(int, kind);
    OlmoRemaindTips row;
    row.setFile(fileName, kPath);
    row.setKind(kind);
    // Needs the same file name as setFile, or the title would be ignored.
    row.setTitle(fileName, names);
    QCOMPARE(row.fileName(), fileName);
    for (const char *name : {"lbName", "lbNameError"}) {
        QTEST(text(row, name), "shown");
        QTEST(row.findChild<QLabel *>(name)->toolTip(), "toolTip");
    }
}

void TestOlmoRemaindTips::uploadAgain()
{
    QWidget list;
    OlmoRemaindTips row(&list);
    row.setFile("a|b|c", kPath);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    row.onProgress(kPath, 40, 100);
    row.onTaskState(kPath, false);
    QSignalSpy spy(&row, &OlmoRemaindTips::sigUploadAgain);
    auto *button = row.findChild<ImageLabel *>();
    QVERIFY(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toString(), kPath);
    QCOMPARE(page(row), QString("page_2"));
    // Back to waiting, yet the percent reached before the failure stays.
    QCOMPARE(text(row, "lbPercent"), QString("40%"));
}

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// below it.
QTEST_MAIN(TestOlmoRemaindTips)
#include "tst_olmoremaindtips.moc"
