/*
 * Tests TavroDocManager, the model of the document shown in a lesson, alone and as a pair of
 * teacher and student. A command sent by one model travels through its CommandSender and the
 * signalling bus to the other side's adapter, from there through CommandSubject and
 * HandlerDocument to a ModelView, which calls the other model. Conversion states and picture sizes
 * come from a local HTTP server, and the current document is saved below the user's folder. The
 * server, the peers and both sides are built anew for each test or row. The models announce
 * conversion results by signal, so the tests wait for signals or poll.
 */
#include "commandsender.h"
#include "commandsubject.h"
#include "currentdocumentfile.h"
#include "documentinfomanager.h"
#include "documenttestkit.h"
#include "handlerdocument.h"
#include "httpdownloadfactory.h"
#include "presenter.h"
#include "session/apppaths.h"
#include "session/sessioninfo.h"
#include "signallingpeers.h"
#include "tavrodocmanager.h"
#include "testfiles.h"

#include <QDir>
#include <QJsonArray>
#include <QtTest>

namespace {

const QString kTeacher = QStringLiteral("teacher01@orbi.example");
const QString kStudent = QStringLiteral("student01@orbi.example");
// Holds a "|" on purpose: the saved file's folder shows how this character is replaced.
const QString kRoom = QStringLiteral("R1001|2");
const QString kStatusPath = QStringLiteral("/doc/getSingleClassFiles");
// The sizes are strings in this answer; the model has to turn them into 1280 by 720.
const QByteArray kImageInfo = R"({"ImageWidth":{"value":"1280"},"ImageHeight":{"value":"720"}})";
// Sent after the commands of a step: once it arrives, nothing else is on its way.
const QString kMarker = QStringLiteral("99,1:end");

// A JSON payload in compact form, so that rows can spell it out.
// The teacher's user folder; the sessions here are the test's own, not the
// process's.
QString teacherDir()
{
    return appDataDir() + "/User/" + kTeacher;
}

// Parsing and writing again also sorts the keys, since Qt keeps an object's keys in order. The
// rows can therefore list them alphabetically, whatever order was sent.
QString compactCommand(const QString &command)
{
    // The first colon ends the command's two numbers; later colons belong to the JSON.
    const int colon = command.indexOf(':');
    const QJsonDocument json = QJsonDocument::fromJson(command.mid(colon + 1).toUtf8());
    // Plain payloads, such as the 0 in "32,27:0", stay as they are.
    if (!json.isObject())
        return command;
    return command.left(colon + 1) + QString::fromUtf8(json.toJson(QJsonDocument::Compact));
}

// Stands in for the document view, which carries out the received document
// commands on the model.
class ModelView : public Presenter
{
public:
    explicit ModelView(TavroDocManager *model)
        : m_model(model)
    { }

    void playTo(QString json) override { m_model->playTo(json); }
    // An empty answer means that no document was opened, as for the blank board. A document still
    // on show is then put away but kept.
    void openByFileIdAndPlayTo(QString json) override
    {
        if (m_model->openByFileIdAndPlayTo(json).isEmpty() && !m_model->isNullActiveDoc())
            m_model->showMainPanel();
    }
    // A clean close forgets the document; otherwise it is only held behind the main panel, from
    // where restorDoc can bring it back.
    void closeDocument(bool isClean) override
    {
        if (isClean)
            m_model->clearActiveDoc();
        else
            m_model->showMainPanel();
    }
    void restorDoc(QString) override { m_model->leaveMainPanel(); }
    // Just recorded, so that a test can see that the command arrived.
    void rotateDoc(bool vertical) override { rotated = vertical; }
    // While a document is shown, the board's page is left alone.
    void showMainPanelPage(int page) override
    {
        if (m_model->isNullActiveDoc())
            m_model->setMainPanelPage(page);
    }

    bool rotated = false;

private:
    // Not owned; Side declares the model before the view, so the view is destroyed first.
    TavroDocManager *const m_model;
};

// One side of the lesson: its session, its client on the signalling bus, its
// model and the view that carries out what the peer sends.
struct Side
{
    SessionInfo session;
    // Belongs to SignallingPeers, which is why the sides are dropped before the peers.
    Peer *peer = nullptr;
    std::unique_ptr<TavroDocManager> model;
    std::unique_ptr<ModelView> view;
    std::unique_ptr<HandlerDocument> handler;
    std::unique_ptr<CommandSubject> subject;
};

} // namespace

class TestTavroDocManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void senders_data();
    void senders();
    void teacherAndStudentStayInStep();
    void receivedDocumentCommands_data();
    void receivedDocumentCommands();
    void analysisCommands_data();
    void analysisCommands();
    void mainPanelPages_data();
    void mainPanelPages();
    void displayStates();
    void recordingRoomSendsAndSavesNothing();
    void saveThenLoad();
    void loadCurrentFile_data();
    void loadCurrentFile();
    void roomIdsStayInTheUsersFolder_data();
    void roomIdsStayInTheUsersFolder();
    void withoutStoreOrSender();

private:
    void makeSide(Side &side, const QString &userId, int role);
    // The commands the other side received, up to the marker, each compact.
    QStringList receivedBy(Side &side, Side &sender);
    // Serves D<n> converted and opens it on the side's model.
    void openConverted(Side &side, const QString &fileId, int pages, int page);

    std::unique_ptr<DocumentTestHome> m_home;
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<SignallingPeers> m_peers;
    HttpDownloadFactory m_factory;
    std::unique_ptr<Side> m_teacher;
    std::unique_ptr<Side> m_student;
};

void TestTavroDocManager::initTestCase()
{
    m_home = std::make_unique<DocumentTestHome>();
    QVERIFY(m_home->isValid());
}

// Builds one side from the session up to the view, each part on top of the one before it.
void TestTavroDocManager::makeSide(Side &side, const QString &userId, int role)
{
    setTestSession(side.session, userId, role, kRoom);
    side.peer = &m_peers->add(userId);
    // A peer has to be in the room before commands can pass between the two sides.
    QVERIFY(SignallingPeers::join(*side.peer));
    side.model = std::make_unique<TavroDocManager>(
        &side.session, std::make_unique<CommandSender>(&side.session, side.peer->adapter.get()),
        makeTestStore(&m_factory));
    side.view = std::make_unique<ModelView>(side.model.get());
    side.handler = std::make_unique<HandlerDocument>(side.view.get());
    side.subject = std::make_unique<CommandSubject>(side.peer->adapter.get());
    // The last step: from here on, received commands reach the model.
    side.subject->attach(side.handler.get());
}

void TestTavroDocManager::init()
{
    m_server = std::make_unique<TestHttpServer>();
    QVERIFY(m_server->isListening());
    m_home->useServer(*m_server);
    // A current-document file saved by an earlier test would otherwise be found by load.
    QVERIFY(QDir(appDataDir() + "/User").removeRecursively());
    m_peers = std::make_unique<SignallingPeers>();
    m_teacher = std::make_unique<Side>();
    m_student = std::make_unique<Side>();
    makeSide(*m_teacher, kTeacher, SessionData::TeacherRole);
    makeSide(*m_student, kStudent, SessionData::StudentRole);
}

void TestTavroDocManager::cleanup()
{
    // The views before the peers whose commands reach them.
    m_teacher.reset();
    m_student.reset();
    m_peers.reset();
    m_server.reset();
}

// Relies on commands arriving in the order they were sent: the marker goes out last, through the
// same adapter. A log of "32,27:0" and "99,1:end" gives a list with only "32,27:0".
QStringList TestTavroDocManager::receivedBy(Side &side, Side &sender)
{
    sender.peer->adapter->sendCommand(99, 1, "end");
    QStringList &log = side.peer->log->commands;
    // On a timeout the returned text matches no expected list, so the comparison in the test fails
    // and names the reason.
    if (!QTest::qWaitFor([&] { return log.contains(kMarker); }, 10000))
        return {"no marker"};
    QStringList received;
    for (const QString &command : log.mid(0, log.indexOf(kMarker)))
        received << compactCommand(command);
    // Empties the peer's own log, so that the next call sees only newer commands and does not stop
    // at an old marker.
    log.clear();
    return received;
}

// Leaves the document shown on the given page with status 3, the converted state. It sends nothing
// to the other side.
void TestTavroDocManager::openConverted(Side &side, const QString &fileId, int pages, int page)
{
    m_server->setReply(kStatusPath, serviceAnswer(documentStatus(fileId, 3, pages)));
    // The picture's path uses the part of the teacher's id before the "@".
    m_server->setReply(QStringLiteral("/doc/docImages/teacher01/%1/1.jpg").arg(fileId), HttpReply::json(kImageInfo));
    // Set up before the document is opened, so that no status can be missed.
    QSignalSpy status(side.model.get(), &TavroDocManager::sigConvertDocStatus);
    QVERIFY(side.model->setActiveDocument(fileId, kTeacher, page));
    QVERIFY(status.wait(10000));
    // The second argument of the signal is the status.
    QCOMPARE(int(qvariant_cast<ConvertStatus>(status.last().at(1))), 3);
}

// The rows give the exact text on the wire, so a change of format that an older peer could not
// read shows up here.
void TestTavroDocManager::senders_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("state"); // none, converting, converted, held
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("sent"); // what the other side receives

    // Without a document the page is -1 and the file id empty, but the teacher is still named.
    const QString none = R"({"currentPage":-1,"fileId":"","teacherId":"teacher01@orbi.example"})";
    const QString d1 = R"({"currentPage":1,"fileId":"D1","teacherId":"teacher01@orbi.example"})";
    const QStringList nothing;
    QTest::newRow("document info without a document") << "teacher"
                                                      << "none"
                                                      << "info" << QStringList {"32,25:" + none};
    // The document is announced only once it is converted; until then the request to send is
    // dropped.
    QTest::newRow("document info while converting: nothing") << "teacher"
                                                             << "converting"
                                                             << "info" << nothing;
    QTest::newRow("document info once converted") << "teacher"
                                                  << "converted"
                                                  << "info" << QStringList {"32,25:" + d1};
    // A held document is still announced, with its own page and not the board's.
    QTest::newRow("document info of a held document") << "teacher"
                                                      << "held"
                                                      << "info" << QStringList {"32,25:" + d1};
    QTest::newRow("page") << "teacher"
                          << "converted"
                          << "page" << QStringList {"32,24:" + d1};
    QTest::newRow("close, restorable") << "teacher"
                                       << "converted"
                                       << "close0" << QStringList {"32,27:0"};
    // The payload repeats the flag: 1 closes for good, 0 leaves the document to be restored.
    QTest::newRow("close for good") << "teacher"
                                    << "converted"
                                    << "close1" << QStringList {"32,27:1"};
    QTest::newRow("restore") << "teacher"
                             << "held"
                             << "restore" << QStringList {"32,28:"};
    QTest::newRow("rotate") << "teacher"
                            << "converted"
                            << "rotate" << QStringList {"32,29:1", "32,29:0"};
    // 0.123456789 is rounded to 0.123457, and 1.0 goes out as "1" without trailing zeros.
    QTest::newRow("scroll ratio, six digits") << "teacher"
                                              << "converted"
                                              << "scroll" << QStringList {"32,21:0.123457", "32,21:1"};
    QTest::newRow("main panel page") << "teacher"
                                     << "none"
                                     << "mainPage" << QStringList {"32,31:7"};
    QTest::newRow("a teacher does not ask for the scroll ratio") << "teacher"
                                                                 << "none"
                                                                 << "requestScroll" << nothing;
    QTest::newRow("state request") << "teacher"
                                   << "none"
                                   << "remote" << QStringList {"32,26:"};
    // The history is a second command, sent after the state request.
    QTest::newRow("state request with the board's history") << "teacher"
                                                            << "none"
                                                            << "remoteHistory" << QStringList {"32,26:", "64,1:"};
    QTest::newRow("a student asks for the scroll ratio") << "student"
                                                         << "none"
                                                         << "requestScroll" << QStringList {"32,30:"};
    QTest::newRow("a student's state request") << "student"
                                               << "none"
                                               << "remote" << QStringList {"32,26:"};
    // The student has a converted document here, so it is the role and not a lack of something to
    // send that keeps these eight operations silent.
    for (const QString operation : {"info", "page", "close0", "close1", "restore", "rotate", "scroll", "mainPage"})
        QTest::newRow(qPrintable("a student does not send " + operation)) << "student"
                                                                          << "converted" << operation << nothing;
}

// Brings one side into the row's state, carries out one operation and compares what the other side
// received.
void TestTavroDocManager::senders()
{
    QFETCH(QString, role);
    QFETCH(QString, state);
    QFETCH(QString, operation);
    Side &sender = role == "teacher" ? *m_teacher : *m_student;
    Side &receiver = role == "teacher" ? *m_student : *m_teacher;
    TavroDocManager *model = sender.model.get();

    if (state == "converted" || state == "held") {
        openConverted(sender, "D1", 3, 1);
    } else if (state == "converting") {
        // Status 1 keeps the document in conversion for the whole row.
        m_server->setReply(kStatusPath, serviceAnswer(documentStatus("D1", 1, 3)));
        QSignalSpy status(model, &TavroDocManager::sigConvertDocStatus);
        model->setActiveDocument("D1", kTeacher, 1);
        QVERIFY(status.wait(10000));
    }
    if (state == "held")
        model->showMainPanel();
    // Opening or holding a document sends nothing by itself. The call also empties the log, so
    // that only the operation's commands are compared below.
    QCOMPARE(receivedBy(receiver, sender), QStringList {});

    if (operation == "info")
        model->sendActiveDocInfo();
    else if (operation == "page")
        model->sendActiveDocPage();
    else if (operation == "close0" || operation == "close1")
        model->sendCloseDocCommands(operation == "close1");
    else if (operation == "restore")
        model->sendRestorDocCommands();
    else if (operation == "rotate") {
        // Both values in one row, to check the order as well as the two payloads.
        model->sendRotate(true);
        model->sendRotate(false);
    } else if (operation == "scroll") {
        model->sendScrollRatio(0.123456789);
        model->sendScrollRatio(1.0);
    } else if (operation == "mainPage")
        model->sendMainPanelPage(7);
    else if (operation == "requestScroll")
        model->requestScrollRatio();
    else if (operation == "remote" || operation == "remoteHistory")
        model->requestRemoteStatus(operation == "remoteHistory");
    QTEST(receivedBy(receiver, sender), "sent");
}

// Walks both sides through a lesson. Each step changes the teacher's model, sends the matching
// command and waits until the student's model has followed.
void TestTavroDocManager::teacherAndStudentStayInStep()
{
    TavroDocManager *teacher = m_teacher->model.get();
    TavroDocManager *student = m_student->model.get();
    // Compares the shown and the stored document, the page and the board state; the stored id also
    // covers a document that is held.
    const auto inStep = [&] {
        return teacher->activeDocFileId() == student->activeDocFileId()
            && teacher->storedDocFileId() == student->storedDocFileId()
            && teacher->activePage() == student->activePage()
            && teacher->isMainPanelShown() == student->isMainPanelShown();
    };

    // Open: the student follows once the teacher announces the converted document.
    openConverted(*m_teacher, "D1", 3, 0);
    QSignalSpy studentStatus(student, &TavroDocManager::sigConvertDocStatus);
    teacher->sendActiveDocInfo();
    // The student fetches the conversion status itself, so receiving the command is not enough;
    // its own model has to report D1 as converted.
    QTRY_VERIFY_WITH_TIMEOUT(!studentStatus.isEmpty() && student->convertedDocFileId() == "D1", 10000);
    QVERIFY(inStep());

    // Page turn.
    QVERIFY(teacher->setActiveDocPage(2, QString()));
    teacher->sendActiveDocPage();
    QTRY_COMPARE_WITH_TIMEOUT(student->activePage(), 2, 10000);
    QVERIFY(inStep());

    // Close so that it can be restored, then restore.
    teacher->showMainPanel();
    // False keeps the document in the student's store, which the restore below depends on.
    teacher->sendCloseDocCommands(false);
    QTRY_VERIFY_WITH_TIMEOUT(student->isMainPanelShown(), 10000);
    QVERIFY(inStep());
    // Held: the document is still stored, but no longer counts as the active one.
    QCOMPARE(student->storedDocFileId(), QStringLiteral("D1"));
    QCOMPARE(student->activeDocFileId(), QString());
    teacher->leaveMainPanel();
    teacher->sendRestorDocCommands();
    QTRY_VERIFY_WITH_TIMEOUT(!student->isMainPanelShown(), 10000);
    QVERIFY(inStep());

    // Rotation.
    teacher->sendRotate(true);
    QTRY_VERIFY_WITH_TIMEOUT(m_student->view->rotated, 10000);

    // Close for good, then the blank board's page.
    teacher->clearActiveDoc();
    teacher->sendCloseDocCommands(true);
    // Waited for first, because the student's view takes a board page only while no document is
    // shown.
    QTRY_COMPARE_WITH_TIMEOUT(student->storedDocFileId(), QString(), 10000);
    teacher->setMainPanelPage(7);
    teacher->sendMainPanelPage(7);
    QTRY_COMPARE_WITH_TIMEOUT(student->activePage(), 7, 10000);
    QVERIFY(inStep());
    // The blank board has 20 pages, unlike the document's 3.
    QCOMPARE(student->activePageCount(), 20);
}

// Action 24 is answered by playTo, which returns true only if it could turn the page of the
// document on show. Action 25 goes to openByFileIdAndPlayTo, which returns the opened document's
// id.
void TestTavroDocManager::receivedDocumentCommands_data()
{
    QTest::addColumn<QString>("start"); // none, shown, held
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("answer"); // playTo: true/false; openByFileIdAndPlayTo: the fileId
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("held");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("restored"); // sigRestorActiveDoc

    const QString d1p2 = R"({"fileId":"D1","teacherId":"teacher01@orbi.example","currentPage":2})";
    const QString d2p1 = R"({"fileId":"D2","teacherId":"teacher01@orbi.example","currentPage":1})";
    const QString board = R"({"fileId":"MAINPANEL","teacherId":"teacher01@orbi.example","currentPage":3})";
    // D1 was opened on page 0 and goes to page 2 without being opened again.
    QTest::newRow("24 for the shown document turns its page") << "shown" << 24 << d1p2 << "true"
                                                              << "D1" << false << 2 << false;
    QTest::newRow("24 for another document opens it") << "shown" << 24 << d2p1 << "false"
                                                      << "D2" << false << 1 << false;
    // Being the same document is not enough: held, it has to come back to the front first, so the
    // answer is false and the restore signal is sent.
    QTest::newRow("24 for a held document opens it again") << "held" << 24 << d1p2 << "false"
                                                           << "D1" << false << 2 << true;
    // Neither the document nor its page changes.
    QTest::newRow("24 that is not a document state") << "shown" << 24 << "[1]"
                                                     << "false"
                                                     << "D1" << false << 0 << false;
    QTest::newRow("25 opens the document") << "none" << 25 << d2p1 << "D2"
                                           << "D2" << false << 1 << false;
    QTest::newRow("25 for the held document restores it") << "held" << 25 << d1p2 << "D1"
                                                          << "D1" << false << 2 << true;
    // The board's name is not a document, so the answer is empty and the view puts D1 away.
    QTest::newRow("25 for the blank board holds the document") << "shown" << 25 << board << ""
                                                               << "D1" << true << 0 << false;
}

void TestTavroDocManager::receivedDocumentCommands()
{
    QFETCH(QString, start);
    QFETCH(int, action);
    QFETCH(QString, payload);
    TavroDocManager *model = m_student->model.get();
    if (start != "none")
        openConverted(*m_student, "D1", 3, 0);
    if (start == "held")
        model->showMainPanel();
    // Both documents share the status path, so this replaces the answer for D1 and has to come
    // after openConverted.
    m_server->setReply(kStatusPath, serviceAnswer(documentStatus("D2", 3, 3)));
    m_server->setReply("/doc/docImages/teacher01/D2/1.jpg", HttpReply::json(kImageInfo));
    // Set up after the start state is reached, so that only the command's own signal is counted.
    QSignalSpy restored(model, &TavroDocManager::sigRestorActiveDoc);

    // One column serves both actions: "true" or "false" for 24, a file id for 25.
    const QString answer
        = action == 24 ? (model->playTo(payload) ? "true" : "false") : model->openByFileIdAndPlayTo(payload);
    if (action == 25 && answer.isEmpty() && !model->isNullActiveDoc())
        model->showMainPanel(); // what the view does with an empty answer
    QTEST(answer, "answer");
    QTEST(model->storedDocFileId(), "stored");
    QTEST(model->isMainPanelShown(), "held");
    QFETCH(QString, stored);
    // The answer for a newly opened document comes from the server later. While the main panel is
    // shown the converted id stays empty, even though D1 is stored.
    QTRY_COMPARE_WITH_TIMEOUT(model->convertedDocFileId(), model->isMainPanelShown() ? QString() : stored, 10000);
    QFETCH(bool, held);
    // With the document held, activePage would give the board's page, so the column means nothing
    // for that row.
    if (!held)
        QTEST(model->activePage(), "page");
    // Asking for the document already in the store restores it.
    QTEST(restored.count() == 1, "restored");
}

void TestTavroDocManager::analysisCommands_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("fileId");
    QTest::addColumn<QString>("teacherId");
    QTest::addColumn<int>("page"); // the caller starts with 4

    QTest::newRow("a document state") << R"({"fileId":"D1","teacherId":"T1","currentPage":2})" << true << "D1"
                                      << "T1" << 2;
    // The page is optional and changes only when a usable one is given.
    QTest::newRow("without a page the caller's stays") << R"({"fileId":"D1","teacherId":"T1"})" << true << "D1"
                                                       << "T1" << 4;
    // The text "2" is not converted; it counts as no page.
    QTest::newRow("a page that is not a whole number")
        << R"({"fileId":"D1","teacherId":"T1","currentPage":"2"})" << true << "D1"
        << "T1" << 4;
    QTest::newRow("an empty file id is read") << R"({"fileId":"","teacherId":"T1","currentPage":-1})" << true << ""
                                              << "T1" << -1;
    // False does not mean untouched: the file id and the page have already been filled in.
    QTest::newRow("no teacher") << R"({"fileId":"D1","currentPage":2})" << false << "D1"
                                << "" << 2;
    // Without a file id the rest is not read, so the page stays 4 although the payload says 2.
    QTest::newRow("no file id") << R"({"teacherId":"T1","currentPage":2})" << false << ""
                                << "" << 4;
    // The name of a board is handed back so that the caller can recognise it, but the teacher and
    // the page are not read.
    QTest::newRow("the blank main board")
        << R"({"fileId":"MAINPANEL","teacherId":"T1","currentPage":2})" << false << "MAINPANEL"
        << "" << 4;
    QTest::newRow("the mini board") << R"({"fileId":"MINIPANEL","teacherId":"T1"})" << false << "MINIPANEL"
                                    << "" << 4;
    QTest::newRow("an array") << R"([{"fileId":"D1","teacherId":"T1"}])" << false << ""
                              << "" << 4;
    QTest::newRow("not JSON") << "{fileId" << false << ""
                              << "" << 4;
    QTest::newRow("empty") << "" << false << ""
                           << "" << 4;
}

// Calls the static parser directly, without a model.
void TestTavroDocManager::analysisCommands()
{
    QFETCH(QString, payload);
    QString fileId;
    QString teacherId;
    // No payload contains a 4, so a 4 afterwards proves that the page was left alone.
    int page = 4;
    QTEST(TavroDocManager::analysisCommands(payload, fileId, teacherId, page), "read");
    QTEST(fileId, "fileId");
    QTEST(teacherId, "teacherId");
    QTEST(page, "page");
}

// The board's pages run from 0 to 19; anything outside becomes page 0 and not the nearest valid
// page.
void TestTavroDocManager::mainPanelPages_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("kept");
    QTest::newRow("first") << 0 << 0;
    QTest::newRow("last") << 19 << 19;
    QTest::newRow("past the last") << 20 << 0;
    QTest::newRow("before the first") << -1 << 0;
}

void TestTavroDocManager::mainPanelPages()
{
    QFETCH(int, page);
    TavroDocManager *model = m_teacher->model.get();
    // Starting from 5 tells the two outcomes apart: an invalid page must lead to 0, not leave the
    // 5 standing.
    model->setMainPanelPage(5);
    model->setMainPanelPage(page);
    QTEST(model->activePage(), "kept");
    // Received over the wire too.
    m_teacher->model->sendMainPanelPage(page);
    QTRY_COMPARE_WITH_TIMEOUT(m_student->model->activePage(), model->activePage(), 10000);
}

// Goes through the blank board, a shown document, a held one and the state after quit, and checks
// what each getter reports in each of them.
void TestTavroDocManager::displayStates()
{
    TavroDocManager *model = m_teacher->model.get();
    model->setMainPanelPage(3);
    QVERIFY(model->isNullActiveDoc());
    QCOMPARE(model->activePage(), 3);
    QCOMPARE(model->activePageCount(), 20);
    QCOMPARE(model->activePageSize(), QSize(0, 0));

    openConverted(*m_teacher, "D1", 4, 2);
    QVERIFY(!model->isNullActiveDoc());
    QCOMPARE(model->activePage(), 2);
    QCOMPARE(model->activePageCount(), 4);
    QCOMPARE(model->activeDocFileId(), QStringLiteral("D1"));
    QCOMPARE(model->convertedDocFileId(), QStringLiteral("D1"));
    // The size comes from the image information served by openConverted.
    QCOMPARE(model->activePageSize(), QSize(1280, 720));
    QVERIFY(model->isActiveDocFileId("D1"));

    model->showMainPanel(); // held
    QVERIFY(model->isNullActiveDoc());
    // The board kept its own page 3 while the document was on page 2.
    QCOMPARE(model->activePage(), 3);
    QCOMPARE(model->activePageCount(), 20);
    QCOMPARE(model->activeDocFileId(), QString());
    QCOMPARE(model->convertedDocFileId(), QString());
    // The stored id and the status go on describing the held document, while the getters for the
    // active one report nothing.
    QCOMPARE(model->storedDocFileId(), QStringLiteral("D1"));
    QCOMPARE(model->activeDocConvertStatus(), 3);
    QVERIFY(!model->isActiveDocFileId("D1"));
    QCOMPARE(model->activePageSize(), QSize(0, 0));

    model->quit();
    QVERIFY(model->isNullActiveDoc());
    QVERIFY(!model->isMainPanelShown());
    QCOMPARE(model->storedDocFileId(), QString());
    // Quit also forgets the board's page, which was 3.
    QCOMPARE(model->activePage(), 0);
}

void TestTavroDocManager::recordingRoomSendsAndSavesNothing()
{
    // No need to set it back: each test gets a new session.
    m_teacher->session.data()->mode = RecordingRoom;
    TavroDocManager *model = m_teacher->model.get();
    openConverted(*m_teacher, "D1", 3, 1);
    model->sendActiveDocInfo();
    model->sendActiveDocPage();
    model->sendMainPanelPage(3);
    model->requestRemoteStatus(true);
    model->save();
    // The document could still be opened; just the sending is switched off.
    QCOMPARE(receivedBy(*m_student, *m_teacher), QStringList {});
    QVERIFY(!QFileInfo::exists(CurrentDocumentFile::path(appDataDir(), kTeacher, kRoom)));
}

void TestTavroDocManager::saveThenLoad()
{
    TavroDocManager *model = m_teacher->model.get();
    openConverted(*m_teacher, "D1", 4, 2);
    // D1 is on show, so this sets only the page the board will have later; the document stays on
    // page 2.
    model->setMainPanelPage(6);
    model->save();
    // The "|" of the room id becomes "-" in the folder name.
    const QString path = teacherDir() + "/R1001-2/document/files/currentFile.json";
    QCOMPARE(CurrentDocumentFile::path(appDataDir(), kTeacher, kRoom), path);
    const QJsonObject saved = QJsonDocument::fromJson(readTestFile(path)).object();
    QCOMPARE(saved, (QJsonObject {{"fileId", "D1"}, {"currentPage", 2}, {"teacherId", kTeacher}, {"mainPage", 6}}));

    // Clears what the model holds in memory, so that everything found after load comes from the
    // file.
    model->quit();
    QSignalSpy change(model, &TavroDocManager::sigChangeActiveDoc);
    model->load();
    // Sent inside load, before the server has answered about the conversion.
    QCOMPARE(change.count(), 1);
    QCOMPARE(model->storedDocFileId(), QStringLiteral("D1"));
    // The status is not in the file; it is asked from the server again.
    QTRY_COMPARE_WITH_TIMEOUT(model->activeDocConvertStatus(), 3, 10000);
    QCOMPARE(model->activePage(), 2);
    model->showMainPanel();
    QCOMPARE(model->activePage(), 6);
}

void TestTavroDocManager::loadCurrentFile_data()
{
    QTest::addColumn<QByteArray>("content"); // "<missing>": no file
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("mainPage");
    QTest::addColumn<bool>("shown"); // sigShowMainPanelPage

    // The last check of the test compares what readTestFile returns with this marker, so the two
    // have to agree.
    QTest::newRow("missing") << QByteArray("<missing>") << "" << 0 << false;
    QTest::newRow("corrupt") << QByteArray(R"({"fileId":"D1",)") << "" << 0 << false;
    QTest::newRow("an array") << QByteArray(R"([{"fileId":"D1","teacherId":"teacher01"}])") << "" << 0 << false;
    // The file is ignored as a whole: the board page 4 is not taken over either.
    QTest::newRow("another teacher's") << QByteArray(R"({"fileId":"D1","teacherId":"teacher02","mainPage":4})") << ""
                                       << 0 << false;
    QTest::newRow("without a teacher") << QByteArray(R"({"fileId":"D1","mainPage":4})") << "" << 0 << false;
    QTest::newRow("the blank board on page 5")
        << QByteArray(R"({"fileId":"","teacherId":"teacher01@orbi.example","mainPage":5})") << "" << 5 << true;
    // No page given means page 0, which the board shows already, so no signal is sent.
    QTest::newRow("the blank board on the page shown")
        << QByteArray(R"({"fileId":"","teacherId":"teacher01@orbi.example"})") << "" << 0 << false;
    // 25 is outside 0 to 19 and becomes 0, but unlike the row above the signal is sent.
    QTest::newRow("a board page out of range")
        << QByteArray(R"({"fileId":"","teacherId":"teacher01@orbi.example","mainPage":25})") << "" << 0 << true;
    // The board's page is remembered for later but not announced, because the document is what is
    // shown.
    QTest::newRow("a document") << QByteArray(
        R"({"fileId":"D1","teacherId":"teacher01@orbi.example","currentPage":1,"mainPage":3})")
                                << "D1" << 3 << false;
}

void TestTavroDocManager::loadCurrentFile()
{
    QFETCH(QByteArray, content);
    const QString path = CurrentDocumentFile::path(appDataDir(), kTeacher, kRoom);
    if (content != "<missing>")
        QVERIFY(writeTestFile(path, content));
    // Status 0 is enough here: the rows check what was read from the file, not the conversion.
    m_server->setReply(kStatusPath, serviceAnswer(documentStatus("D1", 0, 0)));
    TavroDocManager *model = m_teacher->model.get();
    QSignalSpy shown(model, &TavroDocManager::sigShowMainPanelPage);
    model->load();
    QTEST(model->storedDocFileId(), "stored");
    // With the board in front, activePage gives the board's page even in the row that loads a
    // document.
    model->showMainPanel();
    QTEST(model->activePage(), "mainPage");
    QTEST(shown.count() == 1, "shown");
    // Reading changes nothing on disk.
    QCOMPARE(readTestFile(path), content);
}

void TestTavroDocManager::roomIdsStayInTheUsersFolder_data()
{
    QTest::addColumn<QString>("roomId");
    QTest::addColumn<QString>("folder"); // below the user's folder; empty: nothing written
    // The name consists of dots alone and would lead to the parent folder, so the dots are
    // replaced too.
    QTest::newRow("dot dot") << ".."
                             << "__";
    QTest::newRow("a separator") << "a/b"
                                 << "a_b";
    // Once the slashes are gone this is an ordinary single name, so its dots may stay.
    QTest::newRow("climbs out") << "../../x"
                                << ".._.._x";
    // Without a room there is no folder to save to, so save writes nothing at all.
    QTest::newRow("empty") << ""
                           << "";
}

// Compares the home folder before and after a save, so that an entry made anywhere else in it
// would be noticed.
void TestTavroDocManager::roomIdsStayInTheUsersFolder()
{
    QFETCH(QString, roomId);
    QFETCH(QString, folder);
    m_teacher->session.data()->roomId = roomId;
    const QStringList before = m_home->entries();
    TavroDocManager *model = m_teacher->model.get();
    model->setMainPanelPage(4);
    model->save();
    QStringList added = m_home->entries();
    // Leaves only the entries that the save has created.
    for (const QString &entry : before)
        added.removeOne(entry);
    if (folder.isEmpty()) {
        QCOMPARE(added, QStringList {});
        return;
    }
    const QString user = QDir(m_home->root()).relativeFilePath(teacherDir());
    // The listing ends with the saved file, after the folders made for it.
    QCOMPARE(added.last(), user + "/" + folder + "/document/files/currentFile.json");
    // A new entry is either the room's folder or something below it, or one of the folders leading
    // to the user's folder, such as its parent.
    for (const QString &entry : qAsConst(added))
        QVERIFY2(entry.startsWith(user + "/" + folder) || user.startsWith(entry), qPrintable(entry));
    // Page 0 in memory means that the 4 can only come from the file, so load must derive the same
    // folder from the room id as save did.
    model->setMainPanelPage(0);
    model->load();
    QCOMPARE(model->activePage(), 4);
}

// A model may be made without a sender and a store. Its getters then report "nothing", its setters
// refuse, and sending and saving have no effect.
void TestTavroDocManager::withoutStoreOrSender()
{
    TavroDocManager model(&m_teacher->session, nullptr, nullptr);
    QVERIFY(model.isNullActiveDoc());
    // -1 and not 0, which would be the board's first page.
    QCOMPARE(model.activePage(), -1);
    QCOMPARE(model.activePageCount(), -1);
    QCOMPARE(model.activeDocFileId(), QString());
    QCOMPARE(model.activeDocConvertStatus(), 0);
    QVERIFY(!model.setActiveDocument("D1", kTeacher, 0));
    QVERIFY(!model.setActiveDocPage(1, QString()));
    QCOMPARE(model.clearActiveDoc(), QString());
    // The teacher's id comes from the session, which is still there.
    QCOMPARE(QJsonDocument::fromJson(model.activeDocJson().toUtf8()).object(),
             (QJsonObject {{"fileId", ""}, {"teacherId", kTeacher}, {"currentPage", -1}}));
    model.sendActiveDocInfo();
    model.requestRemoteStatus(true);
    model.save();
    // The marker still gets through, so the empty list shows that the model sent nothing, not that
    // the connection failed.
    QCOMPARE(receivedBy(*m_student, *m_teacher), QStringList {});
    QVERIFY(!QFileInfo::exists(CurrentDocumentFile::path(appDataDir(), kTeacher, kRoom)));
}

QTEST_GUILESS_MAIN(TestTavroDocManager)
#include "tst_tavrodocmanager.moc"
