/*
 * Drives the lesson services over real HTTP, partly through the client's own request layer and
 * partly with hand-made requests that layer would not send. Each test row gets a new data folder
 * and newly started services, so the expected numbers count from the built-in fixture alone.
 * Endpoint tables list a request and the patterns its answer must match, and one shared body
 * checks them. The other tests follow state across requests: boards, resumed video uploads,
 * document conversion and check-ins, compared with the answers, with the services' state and with
 * the files in the data folder. The last ones check how files are served, down to the descriptors
 * a child process inherits.
 */
#include "http/tavrohttp.h"
#include "http/tavrohttpproxy.h"
#include "lessonservices.h"
#include "servicetestkit.h"
#include "session/apppaths.h"
#include "session/settings.h"
#include "testdatahome.h"
#include "testfiles.h"

#include <QHttpMultiPart>
#include <QImage>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

// With the element type declared, Qt also accepts QList<HttpReply>, the type of a data column
// below.
Q_DECLARE_METATYPE(HttpReply)

namespace {

const QString kAdmin = QStringLiteral("/durazud/service_admin_platform/");
const QString kTeacher = QStringLiteral("teacher01@orbi.example");
// Carries its own ^ and $, so that "start=" + kDate asks for the whole value to be a date and time
// and not just to contain one.
const QString kDate = QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$");

// Splits each pair at its first "=" and keeps later ones in the value. "folderName=" gives an
// empty text, which is still sent as a parameter.
nyHttpParams paramsOf(const QStringList &pairs)
{
    nyHttpParams params;
    for (const QString &pair : pairs)
        params.addText(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    return params;
}

// Each member is "path=pattern"; the first whose value does not match, or
// an empty text.
QString firstMismatch(const QJsonDocument &document, const QStringList &members)
{
    for (const QString &member : members) {
        const QString where = member.section(QLatin1Char('='), 0, 0);
        const QString pattern = member.section(QLatin1Char('='), 1);
        // An absent path reads as "<missing>", which lets a row demand that something is not
        // there, as "list/2=^<missing>$" does.
        const QString value = textAt(document, where);
        // The match is not anchored, so a pattern has to bring its own ^ and $ where the whole
        // value counts.
        if (!QRegularExpression(pattern).match(value).hasMatch())
            return QStringLiteral("%1 is \"%2\", not %3").arg(where, value, pattern);
    }
    return {};
}

// The page number a page image shows: its one digit's seven segments, read
// where the services draw them (scaled with the image).
int shownDigit(const QImage &image)
{
    // The points below are for a page 1280 wide. A page scaled to 640 gives 0.5, and the first
    // point, (560 + 80, 160 + 16), is then read at (320, 88).
    const double scale = image.width() / 1280.0;
    // Offsets from the digit's corner at (560, 160), in the order of the bits below: entry i sets
    // bit i.
    const QPoint centres[7] = {{80, 16}, {144, 100}, {144, 300}, {80, 384}, {16, 300}, {16, 100}, {80, 200}};
    int bits = 0;
    for (int i = 0; i < 7; ++i) {
        const QPoint at((560 + centres[i].x()) * scale, (160 + centres[i].y()) * scale);
        // Half grey is the limit between segment and paper, which leaves room for the small shifts
        // JPEG makes in the colours.
        if (qGray(image.pixel(at)) < 128)
            bits |= 1 << i;
    }
    // The set of dark points for each digit. 1 is 0x06, bits 1 and 2, the two points at x = 144; 0
    // is 0x3f, all but bit 6, the middle bar.
    const int digits[10] = {0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, 0x7f, 0x6f};
    for (int d = 0; d < 10; ++d) {
        if (digits[d] == bits)
            return d;
    }
    // No digit has this set of segments, so the image is blank or not a numbered page; -1 equals
    // no expected digit.
    return -1;
}

} // namespace

// Qt Test calls init() and cleanup() around each data row, not just around each function, so rows
// cannot see each other's check-ins, boards or uploads.
class TestLessonServicesHttp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void classEndpoints_data();
    void classEndpoints();
    void lobbyEndpoints_data();
    void lobbyEndpoints();
    void documentEndpoints_data();
    void documentEndpoints();
    void wrongSignatureIsRefused_data();
    void wrongSignatureIsRefused();
    void checkInIsRecordedAsSent_data();
    void checkInIsRecordedAsSent();
    void classStatusFollowsTheTeachersReports();
    void scriptedFailureReachesTheClient_data();
    void scriptedFailureReachesTheClient();
    void boardRoundTripsPerPage();
    void storedNamesMustBePlain_data();
    void storedNamesMustBePlain();
    void resumedCourseVideoEndsWithTheFilesBytes();
    void heldPartLetsAPieceStartBeyondTwoGiB();
    void documentConvertsOverPolls();
    void pageImagesShowTheirNumber_data();
    void pageImagesShowTheirNumber();
    void paddedPageFillsItsBox();
    void answersATestSets_data();
    void answersATestSets();
    void logArchiveIsStored();
    void uploadedDocumentIsListedAndConverts();
    void servedFilesStayInTheirFolder_data();
    void servedFilesStayInTheirFolder();
    void bigAnswerStaysOutOfChildren();

private:
    QString url(const QString &path) const { return m_services->httpUrl() + path; }
    // Inside the test's own folder, so that a write beside it shows too.
    QString dataPath(const QString &relative) const { return m_data->filePath("data/" + relative); }
    void endpointTable();
    // Reads the current data row itself. A failed check returns from this function only, so a test
    // calling it should have nothing to do afterwards.
    void checkEndpoint();
    // A signed form with one file part named exactly as given (the client's
    // own layer strips folders from file names, a hostile one need not).
    ServiceAnswer rawSignedForm(const QString &path, const QStringList &texts, const QByteArray &fileName,
                                const QByteArray &bytes);
    // A GET without the signature headers, for pages, pictures and the state; status is 0 when no
    // HTTP answer came.
    QByteArray plainGet(const QString &path, int *status);

    TestDataHome m_home;
    // Declared before the services, so that it outlives them when the test object is destroyed.
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<LessonServices> m_services;
};

void TestLessonServicesHttp::initTestCase()
{
    QVERIFY(m_home.isValid());
}

void TestLessonServicesHttp::init()
{
    // Replacing the pointer removes the previous row's folder; cleanup() has already ended the
    // services that used it.
    m_data = std::make_unique<QTemporaryDir>();
    QString error;
    // An empty relative path gives the "data/" folder itself, one level inside the temporary
    // folder.
    m_services = startForClient(dataPath(QString()), &error);
    QVERIFY2(m_services, qPrintable(error));
}

void TestLessonServicesHttp::cleanup()
{
    // The services go first, while their folder still exists; the folder stays until the next
    // init() or the end of the run.
    m_services.reset();
}

// Has to be called before the first newRow of a table that checkEndpoint will read, since rows
// need their columns.
void TestLessonServicesHttp::endpointTable()
{
    QTest::addColumn<QString>("path");
    // RequestForm travels as an int, which needs no metatype declaration, and checkEndpoint casts
    // it back.
    QTest::addColumn<int>("form");
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<QStringList>("members"); // path=pattern, each must match
}

void TestLessonServicesHttp::checkEndpoint()
{
    QFETCH(QString, path);
    QFETCH(int, form);
    QFETCH(QStringList, params);
    QFETCH(QStringList, members);
    const ServiceAnswer answer = askService(url(path), RequestForm(form), paramsOf(params));
    // Checked first, so that a refusal shows its code and error and not just a list of missing
    // members.
    QVERIFY2(answer.ok, qPrintable(QStringLiteral("%1 %2").arg(answer.code).arg(answer.error)));
    const QString mismatch = firstMismatch(answer.document, members);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void TestLessonServicesHttp::classEndpoints_data()
{
    endpointTable();
    const int get = int(RequestForm::Get);
    const int json = int(RequestForm::Json);
    const int form = int(RequestForm::Form);
    QTest::newRow("mapping") << kAdmin + "getAgoraMapping" << form
                             << QStringList {"userId=" + kTeacher, "schoolId=1001", "roleId=1"}
                             << QStringList {"agoraId=^10001$"};
    // A user the fixture does not name still gets a uid: six digits starting with 9, apart from
    // the teacher's 10001.
    QTest::newRow("mapping of another user")
        << kAdmin + "getAgoraMapping" << form << QStringList {"userId=guest7", "schoolId=-1", "roleId=2"}
        << QStringList {"agoraId=^9\\d{5}$"};
    QTest::newRow("tokens") << kAdmin + "createSignalingToken" << json
                            << QStringList {"channelName=R1001", "account=" + kTeacher, "uuidName=10001"}
                            << QStringList {"token=^[0-9a-f]{32}$", "signalingToken=^[0-9a-f]{32}$",
                                            "expireSeconds=^3600$"};
    // With the GET form the parameters stand in the path itself, so the parameter column is empty.
    QTest::newRow("class status") << kAdmin + "getClassLiveStatus?roomId=R1001" << get << QStringList()
                                  << QStringList {"status=^0$", "duration=^0$", "start=" + kDate, "end=" + kDate};
    // Nobody has checked in on these new services, hence 0 for both; the "student check-in" row
    // gets 1 for its own request.
    QTest::newRow("course information") << kAdmin + "getCourseInfo" << form << QStringList {"roomId=R1001"}
                                        << QStringList {"sectBegin=" + kDate, "sectEnd=" + kDate, "pushed=^0$",
                                                        "stuPushed=^0$"};
    QTest::newRow("service time") << kAdmin + "getServerTime" << json << QStringList() << QStringList {"data=" + kDate};
    QTest::newRow("student check-in") << kAdmin + "pushCard" << form
                                      << QStringList {"roomId=R1001", "roleId=1", "loginName=student01"}
                                      << QStringList {"pushed=^1$", "time=" + kDate};
    QTest::newRow("class time report") << kAdmin + "realityClassTimeNew" << form
                                       << QStringList {"roomId=R1001", "type=1", "userType=1"}
                                       << QStringList {"status=^1$"};
    QTest::newRow("lesson entry") << "/durazud/service_course_operation/course/liveClient" << json
                                  << QStringList {"classCode=C1001", "lessonNum=1",  "schoolId=1001",
                                                  "courseId=R1001",  "sourceType=1", "teacherEmail=" + kTeacher}
                                  << QStringList {"data=^success$"};
    // Stays empty until a test calls sharePicture; answersATestSets checks the address that comes
    // then.
    QTest::newRow("no shared picture yet")
        << kAdmin + "getQrImagesUrl?roomId=R1001&timeStamp=20240101" << get << QStringList() << QStringList {"data=^$"};
}

void TestLessonServicesHttp::classEndpoints()
{
    checkEndpoint();
}

void TestLessonServicesHttp::checkInIsRecordedAsSent_data()
{
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<QJsonObject>("recorded"); // without its time
    // The teacher sends no loginName and the record must have none: the whole object is compared,
    // so an extra or empty member fails.
    QTest::newRow("teacher") << QStringList {"roomId=R1001", "roleId=2"}
                             << QJsonObject {{"roomId", "R1001"}, {"roleId", "2"}, {"role", "teacher"}};
    QTest::newRow("student") << QStringList {"roomId=R1001", "roleId=1", "loginName=student01"}
                             << QJsonObject {{"roomId", "R1001"},
                                             {"roleId", "1"},
                                             {"role", "student"},
                                             {"loginName", "student01"}};
}

void TestLessonServicesHttp::checkInIsRecordedAsSent()
{
    QFETCH(QStringList, params);
    QFETCH(QJsonObject, recorded);
    const ServiceAnswer answer = askService(url(kAdmin + "pushCard"), RequestForm::Form, paramsOf(params));
    QVERIFY2(answer.ok, qPrintable(answer.error));
    // The record is read back from the services' state page and not from the answer, which gives
    // only a mark and a time.
    int status = 0;
    const QJsonArray checkIns
        = QJsonDocument::fromJson(plainGet("/state", &status)).object().value("checkIns").toArray();
    QCOMPARE(status, 200);
    // One request, one record; a check-in stored twice would fail here.
    QCOMPARE(checkIns.size(), 1);
    QJsonObject entry = checkIns.first().toObject();
    // The time differs from run to run, so it only has to be there and is taken out before the
    // comparison.
    QVERIFY(entry.contains("time"));
    entry.remove("time");
    QCOMPARE(entry, recorded);
}

void TestLessonServicesHttp::lobbyEndpoints_data()
{
    endpointTable();
    const int get = int(RequestForm::Get);
    const int json = int(RequestForm::Json);
    // Shared by the two teacher rows, so that the recordings and the previews are asked for in the
    // same way and differ only in route.
    const QStringList playback {"schoolId=1001", "classCode=C1001", "lessonno=1", "sign=x", "teacherEmail=" + kTeacher};
    // Any port is accepted, since the address depends on where the services listen in this run.
    QTest::newRow("web package") << kAdmin + "downLoadH5Zip" << json << QStringList {"role=2", "timeStamp=0"}
                                 << QStringList {"version=^1\\.3\\.0$",
                                                 "downLoadUrl=^http://127\\.0\\.0\\.1:\\d+/files/dist\\.zip$"};
    // The client names the release it already has, so the answer repeats 1.3.0 and forces nothing.
    QTest::newRow("latest release") << kAdmin + "getLastestUpdate/2/2?version=1.3.0" << get
                                    << QStringList {"apiversion=1.3.0"}
                                    << QStringList {"version=^1\\.3\\.0$", "force_update=^false$"};
    // This route is given the room's id in classCode, where the recordings rows send C1001.
    QTest::newRow("room names") << kAdmin + "findStatisticsPreLessonsByClassCode" << json
                                << QStringList {"classCode=R1001"}
                                << QStringList {"classname=^Reading 1$", "studentname=^Sam Student$"};
    // The pattern for the content has no $, since only the beginning of the long text is checked.
    QTest::newRow("head image") << kAdmin + "getHeadImageByLoginUser?userName=teacher01&type=1&gender=2" << get
                                << QStringList() << QStringList {"userName=^teacher01$", "content=^iVBORw0KGgo"};
    QTest::newRow("teacher's recordings")
        << "/durazud/service_teacher_client/getCourseVideoList" << json << playback
        << QStringList {"record_list/0/_id=^REC1001$",
                        "record_list/0/title=^Reading 1$",
                        "record_list/0/record_flv=^http://127\\.0\\.0\\.1:\\d+/files/recordings/R1001\\.flv$",
                        "record_list/0/start_record=" + kDate,
                        "record_list/0/end_record=" + kDate,
                        "record_list/0/durationTime=^1800$"};
    // An empty list reads as the text "[]", which tells it from a missing member, "<missing>".
    QTest::newRow("teacher's previews") << "/durazud/service_teacher_client/getPreCourseVideoList" << json << playback
                                        << QStringList {"record_list=^\\[\\]$"};
    QTest::newRow("student's recordings")
        << "/durazud/service_student_client/getCourseVideoList" << json
        << QStringList {"schoolId=1001", "classCode=C1001", "lessonno=1", "sign=x", "studentCode=S20001"}
        << QStringList {"record_list/0/_id=^REC1001$"};
}

void TestLessonServicesHttp::lobbyEndpoints()
{
    checkEndpoint();
}

void TestLessonServicesHttp::documentEndpoints_data()
{
    endpointTable();
    const int json = int(RequestForm::Json);
    // Common to both pages of the list. The fixture gives the teacher three documents, so a page
    // size of 2 puts two on the first page and one on the second.
    const QStringList list {"userId=" + kTeacher, "pageSize=2", "folderName=", "type=", "parentId=", "search=3"};
    // Status 3 is a finished document. The list index counts from 0 and the image names from 1, so
    // page 3 is found at "imageList/2/3.jpg".
    QTest::newRow("converted document") << "/doc/getSingleClassFiles" << json
                                        << QStringList {"userId=" + kTeacher, "fileId=D1001"}
                                        << QStringList {"id=^D1001$",
                                                        "status=^3$",
                                                        "file_pages=^3$",
                                                        "imageList/0/1.jpg=^1$",
                                                        "imageList/2/3.jpg=^1$",
                                                        "url=^http://127\\.0\\.0\\.1:\\d+/doc$"};
    // Status 2 is a failed conversion; the request itself still succeeds.
    QTest::newRow("failed document") << "/doc/getSingleClassFiles" << json
                                     << QStringList {"userId=" + kTeacher, "fileId=D1003"}
                                     << QStringList {"id=^D1003$", "status=^2$"};
    // The list runs from D1003 down to D1001. "list/2" must be missing, which shows that the page
    // was cut at two entries while the total still says 3.
    QTest::newRow("list, first page") << "/doc/findFileList" << json << list + QStringList {"currentPage=1"}
                                      << QStringList {"total=^3$",
                                                      "page=^1$",
                                                      "list/0/id=^D1003$",
                                                      "list/0/user_id=^" + kTeacher + "$",
                                                      "list/0/file_name=^Broken\\.doc$",
                                                      "list/0/file_size=^1024$",
                                                      "list/0/create_time=" + kDate,
                                                      "list/0/fileType=^1$",
                                                      "list/1/id=^D1002$",
                                                      "list/2=^<missing>$"};
    QTest::newRow("list, second page") << "/doc/findFileList" << json << list + QStringList {"currentPage=2"}
                                       << QStringList {"total=^3$", "page=^2$", "list/0/id=^D1001$",
                                                       "list/1=^<missing>$"};
    // Somebody without documents gets an empty list and a total of 0, not an error and not the
    // teacher's documents.
    QTest::newRow("another user's list") << "/doc/findFileList" << json
                                         << QStringList {"userId=S20001", "pageSize=10", "currentPage=1", "folderName=",
                                                         "type=",         "parentId=",   "search=3"}
                                         << QStringList {"total=^0$", "list=^\\[\\]$"};
}

void TestLessonServicesHttp::documentEndpoints()
{
    checkEndpoint();
}

void TestLessonServicesHttp::wrongSignatureIsRefused_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("form");
    // One row for each way of sending parameters, since a signature has to be checked for all
    // three.
    QTest::newRow("get") << kAdmin + "getClassLiveStatus?roomId=R1001" << int(RequestForm::Get);
    QTest::newRow("json") << kAdmin + "getServerTime" << int(RequestForm::Json);
    QTest::newRow("form") << kAdmin + "getCourseInfo" << int(RequestForm::Form);
}

void TestLessonServicesHttp::wrongSignatureIsRefused()
{
    QFETCH(QString, path);
    QFETCH(int, form);
    // Changes the key on the client's side only. The services keep the key they started with, so
    // the next request is signed with the wrong one.
    writeSetting(userSettingsFile(), "Service", "appKey", "0123456789abcdef0123456789abcdef");
    const ServiceAnswer answer = askService(url(path), RequestForm(form), paramsOf({"roomId=R1001"}));
    QVERIFY(!answer.ok);
    // A code of its own, apart from the 11104 for bad parameters, with a message that points the
    // person to the key setting.
    QCOMPARE(answer.code, 11114);
    QCOMPARE(textAt(answer.document, "message"), QStringLiteral("请求的签名与服务不符，请检查客户端的服务密钥设置"));
}

void TestLessonServicesHttp::classStatusFollowsTheTeachersReports()
{
    struct Report
    {
        const char *userType;
        const char *type;
        // The class status expected right after this report: 0 before the start, 1 running, 2
        // ended.
        int status;
    };
    // A student's reports never move the class; the teacher's start and end it.
    const Report reports[] = {{"2", "1", 0}, {"1", "1", 1}, {"2", "2", 1}, {"1", "1", 1}, {"1", "2", 2}, {"2", "1", 2}};
    // The status is asked for after each report, so a wrong step shows where it happens. It goes
    // 0, 1, 1, 1, 2, 2: the teacher's second start changes nothing, and a student's start after
    // the end does not reopen the class.
    for (const Report &report : reports) {
        const ServiceAnswer answer = askService(url(kAdmin + "realityClassTimeNew"), RequestForm::Form,
                                                paramsOf({"roomId=R1001", QStringLiteral("type=") + report.type,
                                                          QStringLiteral("userType=") + report.userType}));
        QVERIFY(answer.ok);
        const ServiceAnswer status = askService(url(kAdmin + "getClassLiveStatus?roomId=R1001"), RequestForm::Get);
        QCOMPARE(textAt(status.document, "status"), QString::number(report.status));
    }
    QCOMPARE(textAt(m_services->state().value("classStatus"), "R1001"), QStringLiteral("2"));
    // All six are recorded, also the student's three that moved nothing.
    QCOMPARE(m_services->state().value("classTimeReports").toArray().size(), 6);
}

void TestLessonServicesHttp::scriptedFailureReachesTheClient_data()
{
    QTest::addColumn<QList<HttpReply>>("replies");
    QTest::addColumn<int>("code"); // 0: any failure code
    // A well-formed answer with an error code: the client must pass on that very code.
    QTest::newRow("envelope error") << QList<HttpReply> {HttpReply::json(R"({"code":102,"message":"busy"})")} << 102;
    // Here the services send no code of their own, so the test asks only that the client reports
    // some failure, whatever its number.
    QTest::newRow("server error") << QList<HttpReply> {HttpReply::text(500, "down")} << 0;
    // The network layer sends a request again by itself when its connection
    // drops before any answer (once): both attempts are dropped here.
    QTest::newRow("dropped connection") << QVector<HttpReply>(2, HttpReply::dropConnection()).toList() << 0;
}

void TestLessonServicesHttp::scriptedFailureReachesTheClient()
{
    QFETCH(QList<HttpReply>, replies);
    QFETCH(int, code);
    // Queued for this one path; the replies are used up before the service answers there by itself
    // again.
    m_services->queueReplies(kAdmin + "getServerTime", replies);
    const ServiceAnswer failed = askService(url(kAdmin + "getServerTime"), RequestForm::Json);
    QVERIFY(!failed.ok);
    if (code != 0)
        QCOMPARE(failed.code, code);
    else
        QVERIFY(failed.code != 0);
    // The script is used up: the service answers again.
    QVERIFY(askService(url(kAdmin + "getServerTime"), RequestForm::Json).ok);
}

void TestLessonServicesHttp::boardRoundTripsPerPage()
{
    // Fixes the room, type and file. It builds the address on each call, so it also reaches the
    // services started again at the end of this test.
    const auto board = [this](const QString &op, const QStringList &params) {
        return askService(url(kAdmin + "blackboard/" + op), RequestForm::Form,
                          paramsOf(QStringList {"roomId=R1001", "type=0", "fileId=D1001"} + params));
    };
    QVERIFY(board("add", {"pageNum=0", "id=s1", R"(content={"v": 1})"}).ok);
    QVERIFY(board("add", {"pageNum=0", "id=s2", R"(content={"v": 2})"}).ok);
    QVERIFY(board("add", {"pageNum=1", "id=s3", R"(content={"v": 3})"}).ok);
    QVERIFY(board("add", {"pageNum=0", "id=s1", R"(content={"v": 4})"}).ok); // replaces s1 where it stands
    ServiceAnswer all = board("get", {});
    QVERIFY(all.ok);
    // The path reads page, place on the page, shape id. Shape s1 got new content but kept place 0
    // ahead of s2, so the drawing order survives a change.
    QCOMPARE(textAt(all.document, "0/0/s1"), QStringLiteral(R"({"v": 4})"));
    QCOMPARE(textAt(all.document, "0/1/s2"), QStringLiteral(R"({"v": 2})"));
    QCOMPARE(textAt(all.document, "1/0/s3"), QStringLiteral(R"({"v": 3})"));
    // Two shapes and no third: the second "add" of s1 replaced it and did not append.
    QCOMPARE(textAt(all.document, "0/2"), QStringLiteral("<missing>"));

    // Several ids go in one request, separated by commas. s9 was never added, so it is not counted
    // and does not make the request fail.
    const ServiceAnswer removed = board("del", {"pageNum=0", "id=s1,s9"});
    QCOMPARE(textAt(removed.document, "removed"), QStringLiteral("1"));
    // Sent again, as a client does when the answer was lost: nothing more to remove.
    const ServiceAnswer again = board("del", {"pageNum=0", "id=s1,s9"});
    QVERIFY(again.ok);
    QCOMPARE(textAt(again.document, "removed"), QStringLiteral("0"));
    all = board("get", {});
    // With s1 gone, s2 moves up to place 0.
    QCOMPARE(textAt(all.document, "0/0/s2"), QStringLiteral(R"({"v": 2})"));
    QCOMPARE(textAt(all.document, "0/1"), QStringLiteral("<missing>"));
    // The mini board of the same file is a board of its own.
    const ServiceAnswer mini = askService(url(kAdmin + "blackboard/get"), RequestForm::Form,
                                          paramsOf({"roomId=R1001", "type=1", "fileId=D1001"}));
    // A board without shapes is an empty object. Type is part of what names a board, so the shapes
    // of type 0 must not show here.
    QCOMPARE(mini.document.object(), QJsonObject());

    // What was answered is what the data folder holds once the services end,
    // and what they answer when they start again on it.
    m_services.reset();
    // The file name is made of the type and the file id, in a folder for the room.
    QFile stored(dataPath("boards/R1001/0-D1001.json"));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(stored.readAll()), all.document);
    QString error;
    m_services = startForClient(dataPath(QString()), &error);
    QVERIFY2(m_services, qPrintable(error));
    // Compares the whole document, so pages, order and contents must all come back as they were
    // before the restart.
    QCOMPARE(board("get", {}).document, all.document);
}

void TestLessonServicesHttp::storedNamesMustBePlain_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QByteArray>("fileName"); // empty: no file part

    const QString board = kAdmin + "blackboard/add";
    // Taken as a path below the boards folder, this would lead to "up" beside the data folder,
    // still inside the test's temporary folder, where the search in the test would find it.
    QTest::newRow("board room") << board << QStringList {"roomId=../../up", "type=0", "fileId=D1",
                                                         "pageNum=0",       "id=s",   "content=x"}
                                << QByteArray();
    QTest::newRow("board file") << board
                                << QStringList {"roomId=R1001", "type=0", "fileId=..", "pageNum=0", "id=s", "content=x"}
                                << QByteArray();
    // The shape's id is held to the same rule as room and file, although it names no folder here.
    QTest::newRow("board shape") << board << QStringList {"roomId=R1001", "type=0", "fileId=D1",
                                                          "pageNum=0",    "id=a/b", "content=x"}
                                 << QByteArray();
    // Page numbers start at 0, so -1 is out of range.
    QTest::newRow("board page") << board << QStringList {"roomId=R1001", "type=0", "fileId=D1",
                                                         "pageNum=-1",   "id=s",   "content=x"}
                                << QByteArray();
    QTest::newRow("log archive") << kAdmin + "uploadLog" << QStringList {"date=20240101"}
                                 << QByteArray("../../evil.zip");
    QTest::newRow("video room") << kAdmin + "uploadCourseVideo" << QStringList {"roomId=..", "offset=0"}
                                << QByteArray("v.flv");
    // Backslashes separate folders on Windows, so they are refused like slashes, on whatever
    // system the services run.
    QTest::newRow("video name") << kAdmin + "uploadCourseVideo" << QStringList {"roomId=R1001", "offset=0"}
                                << QByteArray("..\\..\\evil.flv");
    QTest::newRow("document") << "/doc/uploadClassFileNewHtml" << QStringList {"userId=" + kTeacher}
                              << QByteArray("/tmp/evil.pdf");
}

void TestLessonServicesHttp::storedNamesMustBePlain()
{
    QFETCH(QString, path);
    QFETCH(QStringList, texts);
    QFETCH(QByteArray, fileName);
    const ServiceAnswer answer = rawSignedForm(path, texts, fileName, "bytes");
    QVERIFY(!answer.ok);
    // The code for parameters the services do not accept; the same one refuses a video piece at
    // the wrong offset.
    QCOMPARE(answer.code, 11104);
    // Nothing was written anywhere: no file below the data folder or beside it.
    QDirIterator written(m_data->path(), {"*evil*", "up"}, QDir::AllEntries, QDirIterator::Subdirectories);
    // The search starts at the temporary folder, one level above the data folder, so that a file
    // that climbed out of it is found too.
    QVERIFY(!written.hasNext());
    // Not even the folder is there: the names are checked before anything is created.
    QCOMPARE(QDir(dataPath("boards")).exists(), false);
}

ServiceAnswer TestLessonServicesHttp::rawSignedForm(const QString &path, const QStringList &texts,
                                                    const QByteArray &fileName, const QByteArray &bytes)
{
    // Only the text fields are signed; the file part is added to the form but not to this object.
    QJsonObject signedParams;
    auto *multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const QString &pair : texts) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"%1\"").arg(pair.section('=', 0, 0)));
        part.setBody(pair.section('=', 1).toUtf8());
        multiPart->append(part);
        signedParams.insert(pair.section('=', 0, 0), pair.section('=', 1));
    }
    if (!fileName.isEmpty()) {
        QHttpPart part;
        // Set as a raw header, so that the name goes out byte for byte, with its slashes, dots and
        // backslashes.
        part.setRawHeader("Content-Disposition", "form-data; name=\"file\"; filename=\"" + fileName + "\"");
        part.setBody(bytes);
        multiPart->append(part);
    }
    // The same code has to go into the header and into the signature, so it is taken once and
    // kept.
    const QString code = requestSignCode(QDateTime::currentDateTime());
    QNetworkRequest request(QUrl(url(path)));
    request.setRawHeader("appId", "100100");
    request.setRawHeader("code", code.toUtf8());
    // Signed with the key the running services use, so that a refusal can only come from the names
    // and not from the signature.
    request.setRawHeader("sign", requestSign(signedParams, "100100", code, m_services->appKey()).toUtf8());
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.post(request, multiPart);
    // The form has to live until the request is sent. As a child of the reply it goes when the
    // reply does, and the reply goes with the manager.
    multiPart->setParent(reply);
    // Early enough although the request is already posted: the reply finishes from the event loop,
    // which first runs in the wait below.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    ServiceAnswer answer;
    if (!finished.wait(10000))
        return answer;
    const QJsonObject envelope = QJsonDocument::fromJson(reply->readAll()).object();
    // An answer that is no JSON envelope gives -1, which is neither success nor an expected
    // refusal code.
    answer.code = envelope.value("code").toInt(-1);
    // 100 is the envelope's code for success.
    answer.ok = answer.code == 100;
    answer.document = QJsonDocument(envelope);
    return answer;
}

void TestLessonServicesHttp::resumedCourseVideoEndsWithTheFilesBytes()
{
    QByteArray video(3 * 1024 * 1024 + 123, Qt::Uninitialized);
    // A fixed seed, so that a failure can be repeated. Random bytes make a doubled, lost or
    // shifted piece visible, which a uniform filling would hide.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(video.data()), video.size() / 4);
    const QString name = QStringLiteral("R1001@2024_01_01_10_00_00.flv");
    // A longer leftover of an earlier run must not survive the new upload.
    QDir().mkpath(dataPath("videos/R1001"));
    QFile leftover(dataPath("videos/R1001/" + name));
    QVERIFY(leftover.open(QIODevice::WriteOnly));
    // 4 MiB against a video of 3 MiB and 123 bytes: if the file were only written over and not
    // cut, its end would still be these bytes.
    leftover.write(QByteArray(4 * 1024 * 1024, 'x'));
    leftover.close();

    // Asks the services how much they hold, as a client does before it resumes.
    const auto heldOffset = [&] {
        const ServiceAnswer held = askService(url(kAdmin + "queryCourseVideoInfo"), RequestForm::Json,
                                              paramsOf({"roomId=R1001", "names=" + name}));
        return textAt(held.document, "0/offset").toLongLong();
    };
    const auto sendPiece = [&](qint64 offset, qint64 length) {
        nyHttpParams params = paramsOf({"roomId=R1001", "offset=" + QString::number(offset)});
        // mid() stops at the end of the data, so a length that is too big simply sends the rest.
        params.addBytes("file", name, video.mid(int(offset), int(length)));
        return askService(url(kAdmin + "uploadCourseVideo"), RequestForm::Form, params);
    };

    // The leftover file does not count as held: nothing of this upload has arrived yet.
    QCOMPARE(heldOffset(), 0);
    QVERIFY(sendPiece(0, 1024 * 1024).ok);
    // The client restarts and sends its first piece again: refused, nothing doubled.
    const ServiceAnswer again = sendPiece(0, 1024 * 1024);
    // The services hold 1048576 bytes by now and accept only a piece that starts there, so one
    // starting at 0 is refused.
    QCOMPARE(again.code, 11104);
    // Still one piece's length after the refusal, so the repeated bytes were not appended.
    const qint64 resumeAt = heldOffset();
    QCOMPARE(resumeAt, 1024 * 1024);
    QVERIFY(sendPiece(resumeAt, 2 * 1024 * 1024).ok);
    // 3145728 bytes are held at this point, so although the whole size is asked for, only the last
    // 123 bytes are sent.
    QVERIFY(sendPiece(heldOffset(), video.size()).ok);
    QCOMPARE(heldOffset(), video.size());

    QFile stored(dataPath("videos/R1001/" + name));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    // Compared with QVERIFY, since printing megabytes on a failure would help nobody.
    QVERIFY(stored.readAll() == video);
    // Queries and accepted pieces, in the order they came.
    QStringList requests;
    for (const QJsonValue &entry : m_services->state().value("courseVideoRequests").toArray()) {
        const QJsonObject request = entry.toObject();
        // JSON numbers are doubles; the fixed format without decimals writes 1048576 in full and
        // not with an exponent.
        requests << (request.value("op").toString() == "query" ? "query " + request.value("names").toString()
                                                               : QStringLiteral("piece %1+%2")
                                                                     .arg(request.value("offset").toDouble(), 0, 'f', 0)
                                                                     .arg(request.value("size").toDouble(), 0, 'f', 0));
    }
    // Four queries and three pieces. The repeated first piece was refused and is not in the list.
    QCOMPARE(requests,
             QStringList({"query " + name, "piece 0+1048576", "query " + name, "piece 1048576+2097152", "query " + name,
                          "piece 3145728+123", "query " + name}));

    const QStringList info {"roomId=R1001", "size=" + QString::number(video.size()), "name=" + name, "isLast=1"};
    QVERIFY(askService(url(kAdmin + "uploadCourseVideoInfo"), RequestForm::Json, paramsOf(info)).ok);
    // Reporting the same finished video twice is refused with a code of its own, so that a client
    // can tell it from a failure.
    QCOMPARE(askService(url(kAdmin + "uploadCourseVideoInfo"), RequestForm::Json, paramsOf(info)).code, 30001);
}

void TestLessonServicesHttp::heldPartLetsAPieceStartBeyondTwoGiB()
{
    const QString name = QStringLiteral("R1001@big.flv");
    // 2147483653, just past what a signed 32-bit number can hold, so an offset cut to 32 bits
    // anywhere on the way would show.
    const qint64 held = (qint64(1) << 31) + 5;
    // The room name is checked here as it is for uploads: ".." is not accepted.
    QVERIFY(!m_services->holdCourseVideo("..", name, held));
    // Gives the services a held part of that size without sending two gigabytes to them.
    QVERIFY(m_services->holdCourseVideo("R1001", name, held));
    const ServiceAnswer query = askService(url(kAdmin + "queryCourseVideoInfo"), RequestForm::Json,
                                           paramsOf({"roomId=R1001", "names=" + name}));
    QCOMPARE(textAt(query.document, "0/offset"), QString::number(held));
    nyHttpParams params = paramsOf({"roomId=R1001", "offset=" + QString::number(held)});
    params.addBytes("file", name, "tail");
    QVERIFY(askService(url(kAdmin + "uploadCourseVideo"), RequestForm::Form, params).ok);
    QFile stored(dataPath("videos/R1001/" + name));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    // The four bytes of "tail" went behind the held part, giving 2147483657 in all.
    QCOMPARE(stored.size(), held + 4);
    // Skips the held part, so that only the last four bytes are read into memory.
    QVERIFY(stored.seek(held));
    QCOMPARE(stored.readAll(), QByteArray("tail"));
}

void TestLessonServicesHttp::documentConvertsOverPolls()
{
    const QStringList poll {"userId=" + kTeacher, "fileId=D1002"};
    int status = 0;
    QStringList seen;
    // The polls themselves drive the conversion, so an extra request for this document in the loop
    // would change the sequence below.
    for (int i = 0; i < 4; ++i) {
        const ServiceAnswer answer = askService(url("/doc/getSingleClassFiles"), RequestForm::Json, paramsOf(poll));
        QVERIFY(answer.ok);
        status = textAt(answer.document, "status").toInt();
        seen << QStringLiteral("%1:%2").arg(status).arg(answer.document.object().value("imageList").toArray().size());
        // The number of pages is known from the first poll on, while the images are still coming.
        QCOMPARE(textAt(answer.document, "file_pages"), QStringLiteral("4"));
    }
    // Each entry is status and number of images. The first two polls find it converting with one
    // more page each time, the third finds it finished with all four, and a further poll changes
    // nothing.
    QCOMPARE(seen, QStringList({"1:1", "1:2", "3:4", "3:4"}));
}

QByteArray TestLessonServicesHttp::plainGet(const QString &path, int *status)
{
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(url(path))));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // The result is not checked here: without an answer there is no status attribute, so the
    // caller's comparison with 200 or 404 fails on 0.
    finished.wait(10000);
    *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Takes effect only when the event loop runs again, so the reply can still be read in the next
    // line.
    reply->deleteLater();
    return reply->readAll();
}

void TestLessonServicesHttp::pageImagesShowTheirNumber_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("digit");
    const QString pages = QStringLiteral("/doc/docImages/teacher01/D1001/");
    QTest::newRow("page 1") << pages + "1.jpg" << 200 << 1280 << 1;
    QTest::newRow("page 3") << pages + "3.jpg" << 200 << 1280 << 3;
    // The address is written as the client asks for a smaller page, with a sharpening step after
    // the resize; the digit must still be readable at half size.
    QTest::newRow("scaled") << pages + "2.jpg?x-oss-process=image/resize,w_640/sharpen,100" << 200 << 640 << 2;
    // D1001 has three pages. For the rows without an image, width and digit are not looked at.
    QTest::newRow("past the last page") << pages + "4.jpg" << 404 << 0 << 0;
    // The owner's name is part of the address, so the same document under another user is not
    // found.
    QTest::newRow("another owner") << "/doc/docImages/S20001/D1001/1.jpg" << 404 << 0 << 0;
    // An unknown step in the query is refused with 400 and not ignored, which would give an image
    // other than the one asked for.
    QTest::newRow("unknown process") << pages + "1.jpg?x-oss-process=image/rotate,90" << 400 << 0 << 0;
    // A box without width has no page size that fits it, so this is a bad request and not an empty
    // image.
    QTest::newRow("padded into no box") << pages + "1.jpg?x-oss-process=image/resize,m_pad,w_0,h_480,color_272930"
                                        << 400 << 0 << 0;
    // The services are new and nobody has polled D1002, so it has no first page yet.
    QTest::newRow("not yet converted") << "/doc/docImages/teacher01/D1002/1.jpg" << 404 << 0 << 0;
}

void TestLessonServicesHttp::pageImagesShowTheirNumber()
{
    QFETCH(QString, path);
    QFETCH(int, width);
    int status = 0;
    const QByteArray body = plainGet(path, &status);
    // QTEST compares with the row's "status" column. A refused request carries no image, so such
    // rows end here.
    QTEST(status, "status");
    if (status != 200)
        return;
    const QImage image = QImage::fromData(body, "JPG");
    QCOMPARE(image.width(), width);
    // The proportions are kept: a width of 640 gives 640 * 720 / 1280 = 360.
    QCOMPARE(image.height(), width * 720 / 1280);
    QTEST(shownDigit(image), "digit");
}

void TestLessonServicesHttp::paddedPageFillsItsBox()
{
    int status = 0;
    const QImage image = QImage::fromData(
        plainGet("/doc/docImages/teacher01/D1001/2.jpg?x-oss-process=image/resize,m_pad,w_640,h_480,color_272930/"
                 "sharpen,100",
                 &status),
        "JPG");
    QCOMPARE(status, 200);
    QCOMPARE(image.size(), QSize(640, 480));
    // The page, 640 x 360, in the middle; the colour above and below it.
    const auto near = [](QRgb pixel, QRgb colour) {
        // JPEG does not keep colours exactly, so each channel may be off by up to 11.
        return qAbs(qRed(pixel) - qRed(colour)) < 12 && qAbs(qGreen(pixel) - qGreen(colour)) < 12
            && qAbs(qBlue(pixel) - qBlue(colour)) < 12;
    };
    // The page is 360 high in a box of 480, which leaves (480 - 360) / 2 = 60 rows above and
    // below. Rows 20 and 460 lie in those bands, and the colour is the 272930 of the request.
    QVERIFY(near(image.pixel(320, 20), qRgb(0x27, 0x29, 0x30)));
    QVERIFY(near(image.pixel(320, 460), qRgb(0x27, 0x29, 0x30)));
    // Row 240 is the middle of the page, and column 100 lies left of the digit, so this is plain
    // paper.
    QVERIFY(near(image.pixel(100, 240), qRgb(255, 255, 255)));
}

void TestLessonServicesHttp::answersATestSets_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("form");
    QTest::addColumn<QStringList>("members");
    QTest::newRow("shared picture") << "picture" << kAdmin + "getQrImagesUrl?roomId=R1001&timeStamp=1"
                                    << int(RequestForm::Get)
                                    << QStringList {"data=^http://127\\.0\\.0\\.1:\\d+/pictures/shared-picture\\.png$"};
    QTest::newRow("web package") << "package" << kAdmin + "downLoadH5Zip" << int(RequestForm::Json)
                                 << QStringList {"version=^1\\.3\\.1$",
                                                 "downLoadUrl=^http://example\\.invalid/p\\.zip$"};
    // The client says it has 1.3.0 and must be offered the 1.3.1 that the test sets.
    QTest::newRow("newer release") << "release" << kAdmin + "getLastestUpdate/2/2?version=1.3.0"
                                   << int(RequestForm::Get)
                                   << QStringList {"version=^1\\.3\\.1$",
                                                   "update_config/uri=^http://example\\.invalid/u\\.json$"};
}

void TestLessonServicesHttp::answersATestSets()
{
    QFETCH(QString, what);
    QFETCH(QString, path);
    QFETCH(int, form);
    QFETCH(QStringList, members);
    // The setter for the row has to run before the request, since the answer is what the services
    // hold at that moment.
    if (what == "picture")
        m_services->sharePicture("R1001");
    else if (what == "package")
        m_services->setWebPackage("1.3.1", "http://example.invalid/p.zip");
    else
        m_services->setLatestUpdate(QJsonObject {
            {"version", "1.3.1"}, {"update_config", QJsonObject {{"uri", "http://example.invalid/u.json"}}}});
    const ServiceAnswer answer = askService(url(path), RequestForm(form));
    QVERIFY(answer.ok);
    const QString mismatch = firstMismatch(answer.document, members);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    // Only the picture is served by the services themselves; the other two answers hold addresses
    // that are not meant to be fetched.
    if (what != "picture")
        return;
    // The picture itself, scaled as the client asks for it.
    int status = 0;
    // Only the path is kept, as plainGet puts the services' own address in front again.
    const QString picture = QUrl(textAt(answer.document, "data")).path();
    const QImage image = QImage::fromData(plainGet(picture + "?x-oss-process=image/resize,w_400/sharpen,100", &status));
    QCOMPARE(status, 200);
    // Only a width was asked for, so the height follows from the picture's proportions.
    QCOMPARE(image.size(), QSize(400, 300));
}

void TestLessonServicesHttp::logArchiveIsStored()
{
    QTemporaryDir logs;
    const QString archive = logs.filePath("20240102_101010-MAC-user_win.zip");
    QFile file(archive);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("zip bytes");
    // Closed before the upload, so that all bytes are on disk when the uploader reads the file.
    file.close();
    // Through the client's own uploader, which streams the file from disk.
    QSignalSpy finished(TavroHttpProxy::instance(), &TavroHttpProxy::uploadLogFinished);
    // Sent after the spy is in place, so that the end of the upload cannot be missed.
    TavroHttpProxy::instance()->requestUploadLog(archive, "20240102");
    QVERIFY(finished.wait(10000));
    // The first argument of the signal says whether the upload succeeded; the signal alone does
    // not.
    QCOMPARE(finished.takeFirst().at(0).toBool(), true);
    QFile stored(dataPath("logs/20240102_101010-MAC-user_win.zip"));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(stored.readAll(), QByteArray("zip bytes"));
    // The date goes beside the archive as a field of its own and is kept in the state, not read
    // from the file name.
    QCOMPARE(textAt(m_services->state().value("logs"), "0/date"), QStringLiteral("20240102"));
}

void TestLessonServicesHttp::uploadedDocumentIsListedAndConverts()
{
    QTemporaryDir files;
    QFile file(files.filePath("Reading 3.pdf"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4");
    file.close();
    nyHttpParams upload = paramsOf({"userId=" + kTeacher});
    upload.addFile("file", file.fileName());
    const ServiceAnswer uploaded = askService(url("/doc/uploadClassFileNewHtml"), RequestForm::Form, upload);
    QVERIFY2(uploaded.ok, qPrintable(uploaded.error));
    // The answer is a list with the new document's id first; this id is used for the rest of the
    // test.
    const QString fileId = textAt(uploaded.document, "0");
    QVERIFY(!fileId.isEmpty());

    const ServiceAnswer list = askService(url("/doc/findFileList"), RequestForm::Json,
                                          paramsOf({"userId=" + kTeacher, "pageSize=10", "currentPage=1",
                                                    "folderName=", "type=", "parentId=", "search=3"}));
    // The three documents of the fixture and the new one.
    QCOMPARE(textAt(list.document, "total"), QStringLiteral("4"));
    // A new upload stands at the head of the list, ahead of D1003.
    QCOMPARE(textAt(list.document, "list/0/id"), fileId);
    QCOMPARE(textAt(list.document, "list/0/file_name"), QStringLiteral("Reading 3.pdf"));

    QStringList statuses;
    for (int i = 0; i < 2; ++i) {
        statuses << textAt(askService(url("/doc/getSingleClassFiles"), RequestForm::Json,
                                      paramsOf({"userId=" + kTeacher, "fileId=" + fileId}))
                               .document,
                           "status");
    }
    // An upload converts within two polls: still converting at the first, finished at the second.
    QCOMPARE(statuses, QStringList({"1", "3"}));
}

void TestLessonServicesHttp::servedFilesStayInTheirFolder_data()
{
    // Whole requests as bytes, so that encoded dots and a bad length reach the services as written
    // and no HTTP library tidies them up.
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("package");
    const QByteArray end = " HTTP/1.1\r\nHost: x\r\n\r\n";
    const QByteArray small = "package";
    QTest::newRow("served file") << "GET /files/dist.zip" + end << QByteArray("200") << small;
    // Written out by a thread of its own, through many turns of a full socket.
    QByteArray big;
    // Counting numbers, so that no stretch of the file equals another and a chunk that is lost,
    // repeated or out of order changes the text.
    for (int i = 0; big.size() < 3 * 1024 * 1024; ++i)
        big += QByteArray::number(i) + ' ';
    QTest::newRow("big served file") << "GET /files/dist.zip" + end << QByteArray("200") << big + small;
    // Once decoded this is "..", so the check on the name has to work on the decoded path.
    QTest::newRow("encoded dots") << "GET /files/%2e%2e/secret.txt" + end << QByteArray("404") << small;
    // The slash is hidden in the encoding: the name looks like a single one until it is decoded.
    QTest::newRow("encoded slash") << "GET /files/..%2fsecret.txt" + end << QByteArray("404") << small;
    QTest::newRow("missing") << "GET /files/none.zip" + end << QByteArray("404") << small;
    // Refused although the file exists: the length is part of the request's syntax and is judged
    // before the path.
    QTest::newRow("bad length") << QByteArray("GET /files/dist.zip HTTP/1.1\r\nContent-Length: -3\r\n\r\n")
                                << QByteArray("400") << small;
}

void TestLessonServicesHttp::servedFilesStayInTheirFolder()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, package);
    QVERIFY(QDir().mkpath(dataPath("files")));
    QVERIFY(writeTestFile(dataPath("files/dist.zip"), package));
    // Lies in the data folder, one level above the served one, which is where ".." would lead.
    QFile secret(dataPath("secret.txt"));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("secret");
    secret.close();

    const QByteArray answer = rawHttp(m_services->httpPort(), request);
    QFETCH(QByteArray, status);
    QVERIFY2(answer.startsWith("HTTP/1.1 " + status), answer.left(80).constData());
    // Holds both ways: with 200 the body must be the complete package right after the empty line,
    // and with any other status the package must not be there.
    QCOMPARE(answer.endsWith("\r\n\r\n" + package), status == "200");
    QVERIFY(!answer.contains("secret"));
}

void TestLessonServicesHttp::bigAnswerStaysOutOfChildren()
{
    // A big answer is written out on a copy of its connection's descriptor:
    // a program started meanwhile must not get that copy, or it would hold
    // the connection open.
    QVERIFY(QDir().mkpath(dataPath("files")));
    // Far more than the socket buffers and the reader take, so the answer is still being written
    // when the child starts.
    QVERIFY(writeTestFile(dataPath("files/dist.zip"), QByteArray(32 * 1024 * 1024, 'z')));
    QTcpSocket reader;
    reader.setReadBufferSize(4096); // takes no more: the answer is held up on its way
    reader.connectToHost(QHostAddress::LocalHost, m_services->httpPort());
    QVERIFY(reader.waitForConnected(10000));
    reader.write("GET /files/dist.zip HTTP/1.1\r\nHost: x\r\n\r\n");
    // The first bytes show that the answer is on its way and the copy of the descriptor is in use;
    // the child must not start before that.
    QVERIFY(QTest::qWaitFor([&] { return reader.bytesAvailable() > 0; }, 10000));

    QProcess child;
    // /proc/self is the process that looks, so ls lists the descriptors it was started with
    // itself. This works on Linux only.
    child.start("ls", {"-l", "/proc/self/fd"});
    QVERIFY(child.waitForFinished(10000));
    const QByteArray descriptors = child.readAllStandardOutput();
    // Makes sure the listing worked: ls has the folder under /proc open while it reads it. An
    // empty output would pass the next check for nothing.
    QVERIFY2(descriptors.contains("/proc/"), descriptors.constData());
    // Sockets are listed as "socket:" and a number. The services run in this process, so a
    // descriptor not marked to close on exec would show up here.
    QVERIFY2(!descriptors.contains("socket:"), descriptors.constData());
}

// No window system is needed: QImage works without a GUI application.
QTEST_GUILESS_MAIN(TestLessonServicesHttp)
#include "tst_lessonserviceshttp.moc"
