/*
 * Drives the document dialog as a user would and checks what its table, tip, pager and upload
 * button show, and what it asks of a local HTTP server. Showing the dialog loads the first page,
 * so a test sets its list replies before that and then waits until the expected number of list
 * requests has been answered. Double clicks are made by emitting the table's signal, and the file
 * to upload comes from a member that stands in for the file chooser. Server, model and dialog are
 * new for each test, so request counts start from zero.
 */
#include "documentmanagerwidget.h"
#include "documenttestkit.h"
#include "pageturningwidget.h"
#include "session/sessioninfo.h"
#include "tavrodocmanager.h"
#include "testfiles.h"
#include "testimages.h"

#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kTeacher = QStringLiteral("teacher01@orbi.example");
const QString kListPath = QStringLiteral("/doc/findFileList");
const QString kUploadPath = QStringLiteral("/doc/uploadClassFileNewHtml");
const QString kStatusPath = QStringLiteral("/doc/getSingleClassFiles");

// In these tests type 1 is a document and type 2 a folder.
QJsonObject item(const QString &id, const QString &name, int size, const QString &time, int type = 1)
{
    return {{"id", id},          {"user_id", kTeacher}, {"file_name", name},
            {"file_size", size}, {"create_time", time}, {"fileType", type}};
}

// The "page" field carries the number of pages, which the pager takes over, and not the current
// page.
HttpReply listAnswer(const QJsonArray &list, int total, int pages)
{
    return serviceAnswer(QJsonObject {{"list", list}, {"total", total}, {"page", pages}});
}

// A file of the given size that takes no room on disk.
bool sparseFile(const QString &path, qint64 size)
{
    // O_CREAT makes the file but not its folders, so they have to exist first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    // Growing the empty file leaves a hole that reads as zeros, so even 52428801 bytes cost next
    // to nothing. The result is kept in a variable so that the descriptor is closed on failure
    // too.
    const bool ok = ::ftruncate(fd, size) == 0;
    ::close(fd);
    return ok;
}

QStringList column(const QTableWidget *table, int index)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << (table->item(row, index) ? table->item(row, index)->text() : QStringLiteral("<none>"));
    return texts;
}

} // namespace

class TestDocumentManagerWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void sizeTexts_data();
    void sizeTexts();
    void rowsNewestFirstWithIcons();
    void emptyListAndPageCount();
    void listFailureKeepsTheTable();
    void uploadChecks_data();
    void uploadChecks();
    void uploadInsideAFolderReloadsIt();
    void secondUploadGivesOneResult();
    void folderAndBackToTheRootPage();
    void openingADocument();
    void doubleClickOnAClearedRow();
    void screenshots();

private:
    void showDialog();
    bool waitForList(int requests);

    std::unique_ptr<DocumentTestHome> m_home;
    std::unique_ptr<TestHttpServer> m_server;
    SessionInfo m_session;
    std::unique_ptr<QWidget> m_host;
    std::unique_ptr<TavroDocManager> m_model;
    // Owned by m_host as its child, and the table belongs to the dialog. Both pointers are stale
    // once cleanup has reset the host, until init sets them again.
    DocumentManagerWidget *m_dialog = nullptr;
    QTableWidget *m_table = nullptr;
    QString m_chosen;
};

void TestDocumentManagerWidget::initTestCase()
{
    m_home = std::make_unique<DocumentTestHome>();
    QVERIFY(m_home->isValid());
    setTestSession(m_session, kTeacher, SessionData::TeacherRole, "R1");
}

void TestDocumentManagerWidget::init()
{
    m_server = std::make_unique<TestHttpServer>();
    QVERIFY(m_server->isListening());
    m_home->useServer(*m_server);
    m_model = std::make_unique<TavroDocManager>(&m_session, nullptr, makeTestStore(nullptr));
    m_host = std::make_unique<QWidget>();
    m_host->resize(1100, 760);
    m_dialog = new DocumentManagerWidget(m_model.get(), &m_session, m_host.get());
    // The lambda reads m_chosen at the moment of the click, so a test may choose its file after
    // the dialog has been built.
    m_dialog->setFileChooser([this](QWidget *) { return m_chosen; });
    m_table = m_dialog->findChild<QTableWidget *>("tableWidget");
    m_chosen.clear();
}

void TestDocumentManagerWidget::cleanup()
{
    // Deleting the host deletes the dialog, which holds a plain pointer to the model; the model
    // must therefore still exist at this point.
    m_host.reset();
    m_model.reset();
    m_server.reset();
}

// Waits until the server has had the given number of list requests, counted from the start of the
// test, and a list signal has followed. Signals count only from this call on. If the event loop
// has already delivered the answer, the call waits 10 seconds in vain and returns false, so call
// it right after the action.
bool TestDocumentManagerWidget::waitForList(int requests)
{
    // A real event loop: an upload of 50 MiB goes through the same thread.
    QSignalSpy list(m_model.get(), &TavroDocManager::sigDocumentList);
    for (;;) {
        // A new spy in each round makes the wait look for the next request only, up to 20 seconds
        // for each one.
        QSignalSpy asked(m_server.get(), &TestHttpServer::requestReceived);
        if (m_server->requestCount(kListPath) >= requests)
            break;
        if (!asked.wait(20000))
            return false;
    }
    // The answer may already have come while the loop was waiting for requests; then there is
    // nothing left to wait for.
    return !list.isEmpty() || list.wait(10000);
}

void TestDocumentManagerWidget::showDialog()
{
    // The host comes first because a child widget is not visible until its parent is.
    m_host->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
    m_dialog->show();
    QVERIFY(waitForList(1));
}

void TestDocumentManagerWidget::sizeTexts_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    // A unit is left only above 1024: 1024 bytes stay "1024B", while 1025 / 1024 gives "1.0K". In
    // the same way 1048576 bytes are still "1024.0K", and 1572864 / 1048576 gives "1.5M".
    QTest::newRow("1024 bytes") << qint64(1024) << "1024B";
    QTest::newRow("1025 bytes") << qint64(1025) << "1.0K";
    QTest::newRow("1048576 bytes") << qint64(1048576) << "1024.0K";
    QTest::newRow("1572864 bytes") << qint64(1572864) << "1.5M";
}

void TestDocumentManagerWidget::sizeTexts()
{
    QFETCH(qint64, bytes);
    QTEST(DocumentManagerWidget::sizeText(bytes), "text");
}

void TestDocumentManagerWidget::rowsNewestFirstWithIcons()
{
    // The items are out of time order on purpose. Sorted by time, newest first, they become D3,
    // D2, F1, D1, D4, with the folder placed among the documents and not ahead of them.
    m_server->setReply(kListPath,
                       listAnswer({item("D1", "old.Pdf", 1025, "2026-01-02 08:00:00"),
                                   item("D2", "notes.txt", 10, "2026-03-01 09:00:00"),
                                   item("F1", "unit 2", 0, "2026-02-01 10:00:00", 2),
                                   item("D3", "talk.pptx", 1572864, "2026-03-05 07:30:00"),
                                   item("D4", "plan.DOC", 1024, "2025-12-31 23:59:59")},
                                  12, 3));
    showDialog();
    QCOMPARE(column(m_table, 0), (QStringList {"talk.pptx", "notes.txt", "unit 2", "old.Pdf", "plan.DOC"}));
    QCOMPARE(column(m_table, 1), (QStringList {"1.5M", "10B", "", "1.0K", "1024B"}));
    QCOMPARE(column(m_table, 2).first(), QStringLiteral("2026/03/05  07:30:00"));
    const auto hasIcon = [this](int row) {
        return !m_table->item(row, 0)->icon().isNull();
    };
    // The icon depends on the extension in any case of letters: "old.Pdf" and "plan.DOC" get one,
    // while txt has none.
    QVERIFY(hasIcon(0)); // pptx
    QVERIFY(!hasIcon(1)); // txt
    QVERIFY(hasIcon(2)); // folder
    QVERIFY(hasIcon(3)); // Pdf
    QVERIFY(hasIcon(4)); // DOC
    // The first cell of a row carries the item's id, and its type in the role after it, so both
    // stay with the row when the list is sorted.
    QCOMPARE(m_table->item(2, 0)->data(Qt::UserRole).toString(), QStringLiteral("F1"));
    QCOMPARE(m_table->item(2, 0)->data(Qt::UserRole + 1).toInt(), 2);
    auto *pager = m_dialog->findChild<PageTurningWidget *>("wgt_pageTurning");
    QCOMPARE(pager->pageCount(), 3u);
    const QJsonObject asked = QJsonDocument::fromJson(m_server->requests(kListPath).first().body).object();
    QCOMPARE(asked.value("pageSize").toString(), QStringLiteral("5"));
    QCOMPARE(asked.value("currentPage").toString(), QStringLiteral("1"));
}

void TestDocumentManagerWidget::emptyListAndPageCount()
{
    m_server->setReply(kListPath, listAnswer({}, 0, 0));
    showDialog();
    QVERIFY(m_dialog->findChild<QWidget *>("widgetFileEmpty")->isVisible());
    QCOMPARE(m_table->rowCount(), 0);
    // The service reports 0 pages for an empty list, but the pager never goes below one.
    QCOMPARE(m_dialog->findChild<PageTurningWidget *>("wgt_pageTurning")->pageCount(), 1u);
}

void TestDocumentManagerWidget::listFailureKeepsTheTable()
{
    // The replies are used in order: the first answers the dialog's opening, the second the change
    // to page 2.
    m_server->setReplies(
        kListPath,
        {listAnswer({item("D1", "a.pdf", 10, "2026-01-02 08:00:00")}, 1, 1), HttpReply::json(R"({"code": 11104})")});
    showDialog();
    QCOMPARE(m_table->rowCount(), 1);
    m_dialog->onCurrentPage(2);
    QVERIFY(waitForList(2));
    // The old row must survive the failure; only the tip tells of it, with the model's error text
    // after a heading.
    QCOMPARE(column(m_table, 0), QStringList {"a.pdf"});
    QCOMPARE(m_dialog->tipText(), QStringLiteral("获取文档列表失败:\nBad response: code is error."));
}

void TestDocumentManagerWidget::uploadChecks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("tip"); // empty: sent
    // The limit itself is allowed: 50 * 1024 * 1024 is 52428800, and one byte more is refused.
    QTest::newRow("exactly 50 MiB") << "big.pdf" << qint64(52428800) << "";
    QTest::newRow("one byte more") << "big.pdf" << qint64(52428801) << "上传文件不得超过50MB";
    QTest::newRow("empty file") << "empty.pdf" << qint64(0) << "上传文件大小不得为零";
    QTest::newRow("full-width brackets") << "课件（一）.pdf" << qint64(100) << "";
    QTest::newRow("allowed marks") << "Unit 3 - a.b (c) @ & d_e.pptx" << qint64(100) << "";
    QTest::newRow("a hash") << "a#b.pdf" << qint64(100) << "a#b.pdf\n上传失败，文件名不符合规范";
    QTest::newRow("a percent") << "50%.pdf" << qint64(100) << "50%.pdf\n上传失败，文件名不符合规范";
    QTest::newRow("a plus") << "a+b.pdf" << qint64(100) << "a+b.pdf\n上传失败，文件名不符合规范";
}

void TestDocumentManagerWidget::uploadChecks()
{
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(QString, tip);
    m_server->setReply(kListPath, listAnswer({}, 0, 1));
    m_server->setReply(kUploadPath, HttpReply::json(R"({"code":100,"data":["U1"]})"));
    showDialog();
    m_chosen = m_home->root() + "/upload/" + name;
    QVERIFY(sparseFile(m_chosen, size));
    auto *upload = m_dialog->findChild<QPushButton *>("pushButtonUpload");
    upload->click();
    // A refusal happens within the click: the tip is set and the button stays enabled before any
    // event runs. The short wait then shows that no request follows.
    if (!tip.isEmpty()) {
        QCOMPARE(m_dialog->tipText(), tip);
        QVERIFY(upload->isEnabled());
        QTest::qWait(200);
        QCOMPARE(m_server->requestCount(kUploadPath), 0);
        return;
    }
    // The button is locked while an upload runs, which keeps a second click from starting another.
    // The result frees it again.
    QVERIFY(!upload->isEnabled());
    QVERIFY(waitForList(2)); // reloaded after the upload
    QCOMPARE(m_server->requestCount(kUploadPath), 1);
    // Sent under its own name.
    QVERIFY(m_server->requests(kUploadPath).first().body.contains("filename=\"" + name.toUtf8() + "\""));
    QVERIFY(upload->isEnabled());
}

void TestDocumentManagerWidget::uploadInsideAFolderReloadsIt()
{
    m_server->setReplies(kListPath,
                         {listAnswer({item("F7", "unit 2", 0, "2026-02-01 10:00:00", 2)}, 1, 1),
                          listAnswer({item("D1", "a.pdf", 10, "2026-01-02 08:00:00")}, 1, 1)});
    m_server->setReply(kUploadPath, HttpReply::json(R"({"code":100,"data":["U1"]})"));
    showDialog();
    emit m_table->cellDoubleClicked(0, 0);
    QVERIFY(waitForList(2));
    QVERIFY(m_dialog->isInFolder());
    // Inside a folder the button goes back; an upload comes from a result.
    m_dialog->onUploadFinished(true, 0, QString(), QJsonDocument(QJsonArray {"U1"}));
    QVERIFY(waitForList(3));
    const QJsonObject asked = QJsonDocument::fromJson(m_server->requests(kListPath).last().body).object();
    QCOMPARE(asked.value("parentId").toString(), QStringLiteral("F7"));
}

void TestDocumentManagerWidget::secondUploadGivesOneResult()
{
    m_server->setReply(kListPath, listAnswer({}, 0, 1));
    // Code 100 without a file id counts as a failed upload. It must not reload the list, which the
    // request count at the end relies on.
    m_server->setReply(kUploadPath, HttpReply::json(R"({"code":100,"data":[]})"));
    showDialog();
    m_chosen = m_home->root() + "/upload/a.pdf";
    QVERIFY(writeTestFile(m_chosen, "%PDF"));
    auto *upload = m_dialog->findChild<QPushButton *>("pushButtonUpload");
    QSignalSpy finished(m_model.get(), &TavroDocManager::sigUploadFinished);
    upload->click();
    QVERIFY(finished.wait(10000));
    QCOMPARE(m_dialog->tipText(), QStringLiteral("文档服务器异常，上传失败！"));
    m_server->setReply(kUploadPath, HttpReply::json(R"({"code":100,"data":["U2"]})"));
    upload->click();
    QVERIFY(finished.wait(10000));
    QVERIFY(waitForList(2));
    // Leaves time for a surplus reload. The two requests are the opening of the dialog and the
    // second upload; a third would mean that one result had been handled twice.
    QTest::qWait(300);
    QCOMPARE(m_server->requestCount(kListPath), 2); // one reload, not two
    QVERIFY(upload->isEnabled());
}

void TestDocumentManagerWidget::folderAndBackToTheRootPage()
{
    m_server->setReply(
        kListPath,
        listAnswer({item("F7", "unit 2", 0, "2026-02-01 10:00:00", 2), item("D1", "a.pdf", 10, "2026-01-02 08:00:00")},
                   12, 3));
    showDialog();
    m_dialog->findChild<PageTurningWidget *>("wgt_pageTurning")->slotNextPage(); // root page 2
    QVERIFY(waitForList(2));
    // The row is looked up by name because the table is sorted by time and need not follow the
    // reply's order.
    const int folderRow = column(m_table, 0).indexOf("unit 2");
    emit m_table->cellDoubleClicked(folderRow, 1);
    QVERIFY(waitForList(3));
    QCOMPARE(m_dialog->findChild<QLabel *>("labelFolderName")->text(), QStringLiteral("unit 2"));
    auto *upload = m_dialog->findChild<QPushButton *>("pushButtonUpload");
    QCOMPARE(upload->text(), QStringLiteral("全部文件"));
    QJsonObject asked = QJsonDocument::fromJson(m_server->requests(kListPath).last().body).object();
    QCOMPARE(asked.value("parentId").toString(), QStringLiteral("F7"));
    // A folder opens at its own first page, although the root stood at page 2.
    QCOMPARE(asked.value("currentPage").toString(), QStringLiteral("1"));

    // One button has two jobs: it uploads at the root and goes back inside a folder. Its text
    // changes to match.
    upload->click(); // back to the root
    QVERIFY(waitForList(4));
    asked = QJsonDocument::fromJson(m_server->requests(kListPath).last().body).object();
    QCOMPARE(asked.value("parentId").toString(), QString());
    // The root page left on entering the folder is remembered, so the user returns to page 2 and
    // not to page 1.
    QCOMPARE(asked.value("currentPage").toString(), QStringLiteral("2"));
    QCOMPARE(upload->text(), QStringLiteral("上传文件"));
    QVERIFY(!m_dialog->isInFolder());
}

void TestDocumentManagerWidget::openingADocument()
{
    m_server->setReply(kListPath, listAnswer({item("D1", "a.pdf", 10, "2026-01-02 08:00:00")}, 1, 1));
    m_server->setReply(kStatusPath, serviceAnswer(QJsonObject {{"id", "D1"}, {"status", 0}}));
    showDialog();
    QSignalSpy change(m_model.get(), &TavroDocManager::sigChangeActiveDoc);
    emit m_table->cellDoubleClicked(0, 2);
    // The signal and the stored id are checked before any event runs, so both are set within the
    // double click, without waiting for the server. Only the hiding of the dialog is given time.
    QCOMPARE(change.count(), 1);
    QCOMPARE(m_model->storedDocFileId(), QStringLiteral("D1"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_dialog->isVisible(), 5000);
    const QJsonObject asked = QJsonDocument::fromJson(m_server->requests(kStatusPath).first().body).object();
    QCOMPARE(asked.value("userId").toString(), kTeacher);
}

void TestDocumentManagerWidget::doubleClickOnAClearedRow()
{
    m_server->setReply(kListPath, listAnswer({item("F7", "unit 2", 0, "2026-02-01 10:00:00", 2)}, 1, 1));
    showDialog();
    emit m_table->cellDoubleClicked(0, 0); // clears the rows until the reply
    // The items are gone but the row is still there, so a second double click can reach a cell
    // without an item. It has to be ignored: two requests in all, one from the opening and one
    // from the first click.
    QVERIFY(!m_table->item(0, 0));
    emit m_table->cellDoubleClicked(0, 0);
    QVERIFY(waitForList(2));
    QTest::qWait(200);
    QCOMPARE(m_server->requestCount(kListPath), 2);
}

void TestDocumentManagerWidget::screenshots()
{
    const QString folder = QStringLiteral(ORBI_SCREENSHOT_DIR);
    QVERIFY(QDir().mkpath(folder));
    const auto shoot = [&](const QString &name) {
        // A grab during the fade-in would catch a half-transparent dialog.
        QTest::qWait(600); // past the fade-in
        const QImage shot = m_host->grab().toImage();
        return imageHasContent(shot) && shot.save(folder + "/" + name);
    };
    // The selector names the host alone, so the dark background does not spread to the widgets
    // inside it.
    m_host->setStyleSheet("QWidget#host{background:#3a3f4b;}");
    m_host->setObjectName("host");
    // One reply for each picture: the root rows, the folder's content, and an empty list after
    // going back.
    m_server->setReplies(kListPath,
                         {listAnswer({item("D1", "Lesson 1 - animals.pdf", 2400000, "2026-03-05 07:30:00"),
                                      item("D2", "课件（一）.pptx", 5100000, "2026-03-04 10:00:00"),
                                      item("D3", "Reading.docx", 35000, "2026-03-01 09:00:00"),
                                      item("F1", "Unit 2", 0, "2026-02-01 10:00:00", 2),
                                      item("D4", "Notes.txt", 900, "2026-01-02 08:00:00")},
                                     12, 3),
                          listAnswer({item("D9", "Unit 2 review.pdf", 820000, "2026-02-02 10:00:00")}, 1, 1),
                          listAnswer({}, 0, 0)});
    showDialog();
    QVERIFY(shoot("documentlibrary_rows.png"));
    emit m_table->cellDoubleClicked(column(m_table, 0).indexOf("Unit 2"), 0);
    QVERIFY(waitForList(2));
    QVERIFY(shoot("documentlibrary_folder.png"));
    m_dialog->findChild<QPushButton *>("pushButtonUpload")->click();
    QVERIFY(waitForList(3));
    QVERIFY(shoot("documentlibrary_empty.png"));
}

// Widgets and images need a full GUI application, so a display or an offscreen platform has to be
// available.
QTEST_MAIN(TestDocumentManagerWidget)
#include "tst_documentmanagerwidget.moc"
