/*
 * Tests the smaller widgets of the document view without the view itself: the page loader, the
 * page bar, the operate bar and the retry card. Before each test init sets up a new local server,
 * an empty document folder and a new model. The loader tests open a ten-page document with
 * openConverted, choose which page files exist and which pages the server refuses, and then
 * compare the loader's signals and the requested paths. The widget tests find buttons, edits and
 * labels by object name and drive them with clicks, keys and focus changes.
 */
#include "docpagewidget.h"
#include "documentinfomanager.h"
#include "documentpaths.h"
#include "documenttestkit.h"
#include "httpdownloadfactory.h"
#include "olmodocumentoperate.h"
#include "olmodocumentstatuswidget.h"
#include "pageretrywidget.h"
#include "session/apppaths.h"
#include "session/sessioninfo.h"
#include "tavrodocmanager.h"
#include "testfiles.h"
#include "testimages.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

const QString kTeacher = QStringLiteral("teacher01@orbi.example");
const QString kStatusPath = QStringLiteral("/doc/getSingleClassFiles");
// openConverted serves this at the first page's path, in place of picture bytes.
const QByteArray kImageInfo = R"({"ImageWidth":{"value":"1280"},"ImageHeight":{"value":"720"}})";
const QString kPageFailed = QStringLiteral("下载当页课件失败：请翻页重新下载.");
constexpr int kPages = 10;

// Page indexes count from 0 and file names from 1: index 4 is 5.jpg.
QString pageServerPath(int index)
{
    return QStringLiteral("/doc/docImages/teacher01/D1/%1.jpg").arg(index + 1);
}

QString pageFile(int index)
{
    return DocumentPaths::pageFolder("D1") + DocumentPaths::pageFileName(index);
}

// Indexes in a text such as "4 5"; empty for none.
QList<int> indexes(const QString &text)
{
    QList<int> list;
    for (const QString &part : text.split(' ', Qt::SkipEmptyParts))
        list << part.toInt();
    return list;
}

// False when the picture has no content, the folder cannot be made or the file cannot be written.
// The content check comes first, so a blank picture is not saved over an earlier one.
bool saveShot(QWidget *widget, const QString &name)
{
    const QString folder = QStringLiteral(ORBI_SCREENSHOT_DIR);
    const QImage shot = widget->grab().toImage();
    return imageHasContent(shot) && QDir().mkpath(folder) && shot.save(folder + "/" + name);
}

} // namespace

class TestDocumentViewParts : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void pageEntry_data();
    void pageEntry();
    void turningAllowedByRole_data();
    void turningAllowedByRole();
    void loaderWaitsForTheLastPath();
    void loaderAnswersAnEmptyPathAtOnce();
    void lookAhead_data();
    void lookAhead();
    void missingCurrentPage_data();
    void missingCurrentPage();
    void operateBar();
    void retryCard();
    void screenshots();

private:
    void openConverted();

    // Members are destroyed in reverse order, so the model goes before the session, the factory
    // and the server. It is built with a pointer to the session and a store made with the factory,
    // and must stay declared after them.
    std::unique_ptr<DocumentTestHome> m_home;
    std::unique_ptr<TestHttpServer> m_server;
    SessionInfo m_session;
    HttpDownloadFactory m_factory;
    std::unique_ptr<TavroDocManager> m_model;
};

void TestDocumentViewParts::initTestCase()
{
    m_home = std::make_unique<DocumentTestHome>();
    QVERIFY(m_home->isValid());
    setTestSession(m_session, kTeacher, SessionData::TeacherRole, "R1");
}

// The order matters: the server listens before its address goes into the home's settings, and the
// model is made last, when the settings and the emptied folder are in place. Page files left by an
// earlier test would otherwise count as already downloaded.
void TestDocumentViewParts::init()
{
    m_server = std::make_unique<TestHttpServer>();
    QVERIFY(m_server->isListening());
    m_home->useServer(*m_server);
    QVERIFY(QDir(appDataDir() + "/document").removeRecursively());
    m_model = std::make_unique<TavroDocManager>(&m_session, nullptr, makeTestStore(&m_factory));
}

// Ends the model while its server still exists. Without this, the next init would replace the
// server first, with the old model still alive.
void TestDocumentViewParts::cleanup()
{
    m_model.reset();
    m_server.reset();
}

// Leaves D1 open at its first page with ten converted pages, all of them served. Tests that want a
// page refused must set that reply after this call, since it sets a good one for each page.
void TestDocumentViewParts::openConverted()
{
    QJsonArray images;
    // Names run from 1.jpg to 10.jpg, with the text "1" as the value that marks a page as
    // converted.
    for (int n = 1; n <= kPages; ++n)
        images.append(QJsonObject {{QStringLiteral("%1.jpg").arg(n), "1"}});
    m_server->setReply(kStatusPath,
                       serviceAnswer(QJsonObject {
                           {"id", "D1"}, {"status", 3}, {"file_pages", kPages}, {"imageList", images}, {"url", ""}}));
    m_server->setReply(pageServerPath(0), HttpReply::json(kImageInfo));
    for (int i = 1; i < kPages; ++i)
        m_server->setReply(pageServerPath(i), HttpReply::withBody("image/jpeg", "page"));
    // The spy exists before the document is opened, so a status sent during the call itself is not
    // missed.
    QSignalSpy status(m_model.get(), &TavroDocManager::sigConvertDocStatus);
    m_model->setActiveDocument("D1", kTeacher, 0);
    QVERIFY(status.wait(10000));
    QCOMPARE(m_model->activePageCount(), kPages);
}

// Typed pages count from 1 and emitted ones from 0, so "12" comes out as 11. The bar stands at
// page 5 before anything is typed.
void TestDocumentViewParts::pageEntry_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("typed"); // after the edit was emptied
    QTest::addColumn<QString>("finish"); // "enter" or "leave"
    QTest::addColumn<QList<int>>("emitted");
    QTest::newRow("the last page with Enter: once for Enter, once for the focus loss")
        << 12 << "12"
        << "enter" << QList<int> {11, 11};
    QTest::newRow("leaving with a page") << 12 << "3"
                                         << "leave" << QList<int> {2};
    // There is no page 0, so the entry is dropped and not turned into index -1.
    QTest::newRow("leaving with 0") << 12 << "0"
                                    << "leave" << QList<int> {};
    // With nothing typed the bar falls back on page 5, which it was given, and emits 4.
    QTest::newRow("leaving an empty edit checks the stored page") << 12 << ""
                                                                  << "leave" << QList<int> {4};
    QTest::newRow("no pages") << 0 << ""
                              << "leave" << QList<int> {};
}

// Plays a user's page entry in a real, active window, because focus events need one. The second
// button gives the focus somewhere to go; the whole list of emitted pages is compared, so an extra
// signal fails as well as a wrong one.
void TestDocumentViewParts::pageEntry()
{
    QFETCH(int, total);
    QFETCH(QString, typed);
    QFETCH(QString, finish);
    QFETCH(QList<int>, emitted);
    QWidget window;
    auto *bar = new OlmoDocumentStatusWidget(&window);
    auto *elsewhere = new QPushButton(&window);
    elsewhere->move(0, 40);
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    bar->setTurningAllowed(true);
    bar->setPageInfo(5, total);
    auto *edit = bar->findChild<QLineEdit *>("pageEdit");
    QSignalSpy pages(bar, &OlmoDocumentStatusWidget::sigSetActivePage);

    // Typing has to wait for the focus: the row that leaves the edit tests the focus loss, and an
    // edit that never had the focus could not lose it.
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    edit->clear();
    QTest::keyClicks(edit, typed);
    // Enter has to make the bar give up the focus by itself, as nothing else in this branch moves
    // it. That focus loss is what causes the second 11 in the first row.
    if (finish == "enter")
        QTest::keyClick(edit, Qt::Key_Return);
    else
        elsewhere->setFocus();
    QTRY_VERIFY(!edit->hasFocus());
    QList<int> heard;
    for (const QList<QVariant> &signal : qAsConst(pages))
        heard << signal.first().toInt();
    QCOMPARE(heard, emitted);
}

void TestDocumentViewParts::turningAllowedByRole_data()
{
    QTest::addColumn<bool>("teacher");
    QTest::newRow("teacher") << true;
    QTest::newRow("student") << false;
}

// Covers the bar before any role is set, then the teacher's and the student's form of it. Setting
// the role also resets both page texts to 0 and leaves the arrows disabled until they are enabled
// one by one.
void TestDocumentViewParts::turningAllowedByRole()
{
    QFETCH(bool, teacher);
    OlmoDocumentStatusWidget bar;
    bar.show();
    QCOMPARE(bar.findChild<QLineEdit *>("pageEdit")->text(), QStringLiteral("1234"));
    bar.setTurningAllowed(teacher);
    auto *previous = bar.findChild<QPushButton *>("btnPrev");
    auto *next = bar.findChild<QPushButton *>("btnNext");
    auto *edit = bar.findChild<QLineEdit *>("pageEdit");
    // isVisible is true only if the parent is shown as well, which is why the bar is shown before
    // the role is set.
    QCOMPARE(previous->isVisible(), teacher);
    QCOMPARE(next->isVisible(), teacher);
    QCOMPARE(edit->isReadOnly(), !teacher);
    QVERIFY(!previous->isEnabled());
    QVERIFY(!next->isEnabled());
    QCOMPARE(edit->text(), QStringLiteral("0"));
    QCOMPARE(bar.findChild<QLabel *>("totalLabel")->text(), QStringLiteral("0"));

    bar.setPageInfo(2, 9);
    bar.setPrevEnabled(true);
    bar.setNextEnabled(true);
    QSignalSpy previousSpy(&bar, &OlmoDocumentStatusWidget::sigPre);
    QSignalSpy nextSpy(&bar, &OlmoDocumentStatusWidget::sigNext);
    // click() works on an enabled button even while it is hidden, so the student's row expects the
    // same counts as the teacher's.
    previous->click();
    next->click();
    next->click();
    QCOMPARE(previousSpy.count(), 1);
    QCOMPARE(nextSpy.count(), 2);
}

// Three paths set in a row must end in a single signal, for the last one: a new path replaces the
// one still waiting out the load delay.
void TestDocumentViewParts::loaderWaitsForTheLastPath()
{
    const QString folder = m_home->root() + "/pages/";
    for (const QString name : {"a.jpg", "b.jpg", "c.jpg"})
        QVERIFY(writeTestFile(folder + name, "page"));
    DocPageWidget loader(m_model.get());
    QSignalSpy shown(&loader, &DocPageWidget::sigImagePage);
    loader.setImagePath(folder + "a.jpg");
    loader.setImagePath(folder + "b.jpg");
    loader.setImagePath(folder + "c.jpg");
    QCOMPARE(shown.count(), 0);
    QVERIFY(shown.wait(5000));
    // Waits two more delays, so that a late signal for a.jpg or b.jpg would still be counted.
    QTest::qWait(DocPageWidget::kLoadDelayMs * 2);
    QCOMPARE(shown.count(), 1);
    QCOMPARE(shown.first().first().toString(), folder + "c.jpg");
}

// An empty path skips the load delay: the signal is counted without the event loop having run. A
// negative page is taken as 0.
void TestDocumentViewParts::loaderAnswersAnEmptyPathAtOnce()
{
    DocPageWidget loader(m_model.get());
    QSignalSpy shown(&loader, &DocPageWidget::sigImagePage);
    loader.setImagePath(QString());
    QCOMPARE(shown.count(), 1);
    QCOMPARE(shown.first().first().toString(), QString());
    loader.setCurrentPage(-2);
    QCOMPARE(loader.currentPage(), 0);
}

void TestDocumentViewParts::lookAhead_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("missing"); // page indexes without a file
    QTest::addColumn<QString>("failing"); // page indexes the server refuses
    QTest::addColumn<QString>("fetched"); // page indexes asked for, in order

    // Page 6 is missing too but not fetched: the loader looks two pages ahead and no further.
    QTest::newRow("the two pages after the current one") << 3 << "4 5 6"
                                                         << ""
                                                         << "4 5";
    // Page 4 is on disk and still uses up one of the two places, so 6 is not fetched in its stead.
    QTest::newRow("a page there is skipped") << 3 << "5 6"
                                             << ""
                                             << "5";
    // Index 9 is the last of ten pages; a request for index 10 would fail the row.
    QTest::newRow("near the end only the last page") << 8 << "9"
                                                     << ""
                                                     << "9";
    // The refusal of page 4 must not end the look-ahead before page 5.
    QTest::newRow("a failed page ahead still leads on") << 3 << "4 5"
                                                        << "4"
                                                        << "4 5";
    QTest::newRow("all there") << 3 << ""
                               << ""
                               << "";
}

// Shows a page that is on disk and records which page pictures the loader then asks the server
// for, in order. The current page is in no row's missing list, so each request seen is for a page
// ahead.
void TestDocumentViewParts::lookAhead()
{
    QFETCH(int, current);
    QFETCH(QString, missing);
    QFETCH(QString, failing);
    QFETCH(QString, fetched);
    openConverted();
    for (int i = 0; i < kPages; ++i) {
        if (!indexes(missing).contains(i))
            QVERIFY(writeTestFile(pageFile(i), "page"));
    }
    // Comes after openConverted, whose good replies would otherwise overwrite these.
    for (int i : indexes(failing))
        m_server->setReply(pageServerPath(i), HttpReply::text(404, "no"));
    QStringList asked;
    // Connected after the document is open, so that requests made while opening it are left out of
    // the list.
    connect(m_server.get(), &TestHttpServer::requestReceived, this, [&asked](const QString &path) {
        if (path.contains("/docImages/"))
            asked << path;
    });
    DocPageWidget loader(m_model.get());
    QSignalSpy shown(&loader, &DocPageWidget::sigImagePage);
    // The model turns first and the loader follows, the order missingCurrentPage uses too.
    QVERIFY(m_model->setActiveDocPage(current, QString()));
    loader.setCurrentPage(current);
    loader.setImagePath(pageFile(current));
    QVERIFY(shown.wait(5000));
    QStringList expected;
    for (int i : indexes(fetched))
        expected << pageServerPath(i);
    QTRY_COMPARE_WITH_TIMEOUT(asked, expected, 10000);
    // The comparison above passes as soon as the lists match, at once when nothing is expected.
    // This wait gives one request too many the time to arrive.
    QTest::qWait(300);
    QCOMPARE(asked, expected);
    // A refused page must leave no file behind, or it would later pass for a downloaded one.
    for (int i : indexes(fetched))
        QCOMPARE(QFileInfo::exists(pageFile(i)), !indexes(failing).contains(i));
}

void TestDocumentViewParts::missingCurrentPage_data()
{
    QTest::addColumn<bool>("served");
    QTest::newRow("fetched, then shown") << true;
    QTest::newRow("cannot be fetched") << false;
}

// Index 6, 7.jpg on the server, is the one page without a file. The loader has to announce the
// download and then report exactly one result, either the page or the failure text.
void TestDocumentViewParts::missingCurrentPage()
{
    QFETCH(bool, served);
    openConverted();
    // Only the current page is missing.
    for (int i = 0; i < kPages; ++i) {
        if (i != 6)
            QVERIFY(writeTestFile(pageFile(i), "page"));
    }
    if (!served)
        m_server->setReply(pageServerPath(6), HttpReply::text(404, "no"));
    DocPageWidget loader(m_model.get());
    QSignalSpy begun(&loader, &DocPageWidget::sigDownPageBegin);
    QSignalSpy shown(&loader, &DocPageWidget::sigImagePage);
    QSignalSpy failed(&loader, &DocPageWidget::sigDownPageFailed);
    QVERIFY(m_model->setActiveDocPage(6, QString())); // as the view turns the page
    loader.setCurrentPage(6);
    loader.setImagePath(pageFile(6));
    QVERIFY(begun.wait(5000));
    // Waits for either result, then a little longer, so that a second one or both kinds together
    // would be noticed.
    QTRY_COMPARE_WITH_TIMEOUT(shown.count() + failed.count(), 1, 10000);
    QTest::qWait(200);
    QCOMPARE(shown.count(), served ? 1 : 0);
    QCOMPARE(failed.count(), served ? 0 : 1);
    if (served)
        QCOMPARE(shown.first().first().toString(), pageFile(6));
    else
        QCOMPARE(failed.first().first().toString(), kPageFailed);
    // A result for a page no longer current, or of another document, is ignored.
    loader.setCurrentPage(2);
    // Each call is wrong in one point: the first has the open document but page 6 while 2 is
    // current, the second the current page but document D9. The count stays at the one result from
    // above.
    loader.onDownActivePageResult("D1", true, 6, kPages);
    loader.onDownActivePageResult("D9", false, 2, kPages);
    QCOMPARE(shown.count() + failed.count(), 1);
}

void TestDocumentViewParts::operateBar()
{
    OlmoDocumentOperate bar;
    auto *rotate = bar.findChild<QPushButton *>("Rotate_Btn");
    QCOMPARE(rotate->styleSheet(), QString()); // nothing until the first setVertical
    bar.setVertical(true);
    QVERIFY(rotate->styleSheet().contains("doc_rotate_btn_2.png"));
    QVERIFY(rotate->styleSheet().contains("doc_rotate_hover_btn_2.png"));
    QVERIFY(rotate->styleSheet().contains("doc_rotate_disable_btn_2.png"));
    bar.setVertical(false);
    QVERIFY(rotate->styleSheet().contains("doc_rotate_btn.png"));
    // No "_2.png" may be left, so the style is replaced as a whole and not added to.
    QVERIFY(!rotate->styleSheet().contains("_2.png"));
    QSignalSpy rotated(&bar, &OlmoDocumentOperate::sig_Rotate_Btn_clicked);
    QSignalSpy closed(&bar, &OlmoDocumentOperate::sig_Close_Btn_clicked);
    rotate->click();
    bar.findChild<QPushButton *>("Close_Btn")->click();
    QCOMPARE(rotated.count(), 1);
    QCOMPARE(closed.count(), 1);
}

// The link is followed by emitting the label's own signal, which spares finding the text's
// position for a mouse click. The href "retry" is what arrives in sigClickLink.
void TestDocumentViewParts::retryCard()
{
    PageRetryWidget card(true);
    QCOMPARE(card.objectName(), QStringLiteral("PageRetryWidget"));
    auto *text = card.findChild<QLabel *>("label_2");
    QVERIFY(text->text().contains("<a href=\"retry\">"));
    QVERIFY(text->text().contains("课件读取失败，"));
    QSignalSpy clicked(&card, &PageRetryWidget::sigClickLink);
    emit text->linkActivated("retry");
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.first().first().toString(), QStringLiteral("retry"));
    // The picture follows the role.
    const QImage teacher = card.findChild<QLabel *>("label")->pixmap(Qt::ReturnByValue).toImage();
    PageRetryWidget studentCard(false);
    const QImage student = studentCard.findChild<QLabel *>("label")->pixmap(Qt::ReturnByValue).toImage();
    // A null picture differs from any real one and would pass the last comparison, so both are
    // checked first.
    QVERIFY(!teacher.isNull());
    QVERIFY(!student.isNull());
    QVERIFY(teacher != student);
}

// Saves pictures of the widgets for a person to look at; the test itself fails only if a picture
// has no content or cannot be saved.
void TestDocumentViewParts::screenshots()
{
    QWidget back;
    back.setStyleSheet("background-color: #3a3f4b;");
    back.resize(200, 60);
    auto *bar = new OlmoDocumentStatusWidget(&back);
    bar->move(20, 16);
    bar->setTurningAllowed(true);
    bar->setPageInfo(3, 12);
    bar->setPrevEnabled(true);
    bar->setNextEnabled(true);
    back.show();
    QVERIFY(QTest::qWaitForWindowExposed(&back));
    QVERIFY(saveShot(&back, "document_pagebar.png"));

    for (const bool vertical : {false, true}) {
        QWidget holder;
        holder.setStyleSheet("background-color: #d0d4dc;");
        holder.resize(110, 50);
        auto *operate = new OlmoDocumentOperate(&holder);
        operate->move(18, 10);
        operate->setVertical(vertical);
        // Shown after the child is made: a child added to a visible parent stays hidden until it
        // is shown itself.
        holder.show();
        QVERIFY(QTest::qWaitForWindowExposed(&holder));
        QVERIFY(saveShot(&holder, vertical ? "document_operate_vertical.png" : "document_operate.png"));
    }
    for (const bool teacher : {true, false}) {
        QWidget holder;
        holder.setStyleSheet("background-color: #eef0f4;");
        holder.resize(440, 340);
        auto *card = new PageRetryWidget(teacher, &holder);
        card->move(10, 10);
        holder.show();
        QVERIFY(QTest::qWaitForWindowExposed(&holder));
        QVERIFY(saveShot(&holder, teacher ? "document_retry_teacher.png" : "document_retry_student.png"));
    }
}

QTEST_MAIN(TestDocumentViewParts)
#include "tst_documentviewparts.moc"
