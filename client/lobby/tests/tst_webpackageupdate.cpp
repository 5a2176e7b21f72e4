/*
 * Checks how WebPackageUpdate keeps the user's copy of the web package current, against a local
 * service that hands out prepared answers and archives. initTestCase() starts the service once and
 * lays out an installed package and four archives, one good and three flawed; init() then removes
 * the user's copy, so each row begins without one. The rows set a stored version or queue an
 * answer, run the update, and compare the same traces: the signal, the stored version, the index
 * page and what is left on disk.
 */
#include "servicetestkit.h"
#include "session/apppaths.h"
#include "session/settings.h"
#include "signalwaits.h"
#include "testarchives.h"
#include "testdatahome.h"
#include "testfiles.h"
#include "webpackageupdate.h"

#include <QDir>
#include <QtTest>

namespace {

// Answers are queued for this request path, so it has to be the one the update check asks for.
const QString kPackagePath = "/durazud/service_admin_platform/downLoadH5Zip";

QByteArray userIndex()
{
    // For an absent file the text is "<missing>", which is what the row "failed copy" expects; no
    // separate check for existence is needed.
    return readTestFile(WebPackageUpdate::userPackageDir() + "/index.html");
}

} // namespace

// The web package against the lesson services' "downLoadH5Zip" and the
// archives they serve from their files folder.
class TestWebPackageUpdate : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void prepare_data();
    void prepare();
    void checkout_data();
    void checkout();
    void plainHttpDownloadRefused();

private:
    // Files put here are served under "/files" at the service's address.
    QString filesDir() const { return m_home.filePath("services/files"); }
    // Goes to the settings file and so outlasts the case that wrote it; init() switches it on
    // again for the next one.
    void setPlainHttp(bool allowed) { writeSetting(userSettingsFile(), "Service", "allowPlainHttp", allowed ? 1 : 0); }

    // Declared before m_services, so it is destroyed after it: the service keeps its files inside
    // this folder.
    TestDataHome m_home;
    std::unique_ptr<LessonServices> m_services;
};

void TestWebPackageUpdate::initTestCase()
{
    QVERIFY(m_home.isValid());
    QString error;
    m_services = startForClient(m_home.filePath("services"), &error);
    QVERIFY2(m_services, qPrintable(error));
    // The content tells the copies apart: "installed" comes from here, "old" from the user's
    // earlier copy and "v1.3.1" from the good archive.
    QVERIFY(writeTestFile(WebPackageUpdate::installedPackageDir() + "/index.html", "installed"));
    QVERIFY(QDir().mkpath(filesDir()));
    QVERIFY(writeTestZip(filesDir() + "/good.zip", {{"dist/index.html", "v1.3.1"}, {"dist/js/app.js", "js"}}));
    // The second entry climbs one level out of the folder it is unpacked into; checkout() looks
    // for it there.
    QVERIFY(writeTestZip(filesDir() + "/slip.zip", {{"dist/index.html", "slip"}, {"../escaped.html", "out"}}));
    QVERIFY(writeTestFile(filesDir() + "/garbage.zip", "not an archive"));
    // A readable archive, but with its page at the top level and not under "dist".
    QVERIFY(writeTestZip(filesDir() + "/nodist.zip", {{"index.html", "top level"}}));
}

void TestWebPackageUpdate::init()
{
    // Every case starts from the installed package copied in at 1.3.0.
    QVERIFY(QDir(QFileInfo(WebPackageUpdate::userPackageDir()).path()).removeRecursively());
    writeSetting(userSettingsFile(), "WebUpdatePackage_s", "version", "");
    setPlainHttp(true);
}

void TestWebPackageUpdate::cleanupTestCase()
{
    // Stops the service while its folder still exists.
    m_services.reset();
}

void TestWebPackageUpdate::prepare_data()
{
    QTest::addColumn<bool>("userCopy"); // the user's folder exists, holding "old"
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("installedPresent");
    QTest::addColumn<QByteArray>("index"); // the user's index.html afterwards
    QTest::addColumn<QString>("storedAfter");

    // The stored 1.4.0 is higher than the installed 1.3.0, but without the folder it counts for
    // nothing: the installed package is copied and the stored version goes down to 1.3.0.
    QTest::newRow("missing folder") << false << "1.4.0" << true << QByteArray("installed") << "1.3.0";
    // The shorter "1.3" is not taken as equal to 1.3.0, so the copy is renewed. Compare the row
    // "equal kept", where the user's files stay.
    QTest::newRow("stored 1.3") << true << "1.3" << true << QByteArray("installed") << "1.3.0";
    QTest::newRow("lower version") << true << "1.2.9" << true << QByteArray("installed") << "1.3.0";
    QTest::newRow("not a version") << true << "abc" << true << QByteArray("installed") << "1.3.0";
    QTest::newRow("1.4.0 kept") << true << "1.4.0" << true << QByteArray("old") << "1.4.0";
    QTest::newRow("equal kept") << true << "1.3.0" << true << QByteArray("old") << "1.3.0";
    // Nothing to copy from: the version is not moved on.
    QTest::newRow("failed copy") << false << "1.2.0" << false << QByteArray("<missing>") << "1.2.0";
}

void TestWebPackageUpdate::prepare()
{
    QFETCH(bool, userCopy);
    QFETCH(QString, stored);
    QFETCH(bool, installedPresent);
    QFETCH(QByteArray, index);
    QFETCH(QString, storedAfter);
    const QString installed = WebPackageUpdate::installedPackageDir();
    // Moved aside and not deleted, because the later cases copy from the same folder.
    if (!installedPresent)
        QVERIFY(QDir().rename(installed, installed + ".away"));
    if (userCopy)
        QVERIFY(writeTestFile(WebPackageUpdate::userPackageDir() + "/index.html", "old"));
    writeSetting(userSettingsFile(), "WebUpdatePackage_s", "version", stored);

    WebPackageUpdate update;
    update.prepareLocalWebPackage();
    // Put back before the comparisons: a failing one returns at once and would leave the other
    // cases without an installed package.
    if (!installedPresent)
        QVERIFY(QDir().rename(installed + ".away", installed));
    QCOMPARE(userIndex(), index);
    QCOMPARE(WebPackageUpdate::storedVersion(), storedAfter);
}

void TestWebPackageUpdate::checkout_data()
{
    QTest::addColumn<QString>("answer"); // the service's "data"; "silent": no answer at all
    // The one argument of sigLoadFromLocal. It does not say that something new was put in place:
    // it is also true for an equal, lower or unreadable version and for an archive that could not
    // be used. It is false for empty data, no answer and a failed download.
    QTest::addColumn<bool>("isUpdate");
    QTest::addColumn<QString>("storedAfter");
    QTest::addColumn<QByteArray>("index");
    // An archive that was fetched but not put in place stays as dist.zip. It is gone after a
    // successful swap, and a failed download leaves none.
    QTest::addColumn<bool>("zipLeft");

    // Filled in two steps: arg() puts in the archive's name here, and checkout() replaces
    // "<files>" with the address, which is known only once the service runs.
    const QString files = "\"downLoadUrl\": \"<files>/%1\"";
    QTest::newRow("equal version, no download") << "{\"version\": \"1.3.0\", " + files.arg("good.zip") + "}" << true
                                                << "1.3.0" << QByteArray("installed") << false;
    QTest::newRow("newer, swapped in") << "{\"version\": \"1.3.1\", " + files.arg("good.zip") + "}" << true << "1.3.1"
                                       << QByteArray("v1.3.1") << false;
    QTest::newRow("lower, kept") << "{\"version\": \"1.2.0\", " + files.arg("good.zip") + "}" << true << "1.3.0"
                                 << QByteArray("installed") << false;
    QTest::newRow("version does not parse") << "{\"version\": \"next\", " + files.arg("good.zip") + "}" << true
                                            << "1.3.0" << QByteArray("installed") << false;
    QTest::newRow("no downLoadUrl") << "{\"version\": \"1.3.1\"}" << true << "1.3.0" << QByteArray("installed")
                                    << false;
    QTest::newRow("no version") << "{" + files.arg("good.zip") + "}" << true << "1.3.0" << QByteArray("installed")
                                << false;
    QTest::newRow("empty data") << "{}" << false << "1.3.0" << QByteArray("installed") << false;
    QTest::newRow("no answer in time") << "silent" << false << "1.3.0" << QByteArray("installed") << false;
    QTest::newRow("download fails") << "{\"version\": \"1.3.1\", " + files.arg("missing.zip") + "}" << false << "1.3.0"
                                    << QByteArray("installed") << false;
    QTest::newRow("archive with ../ entry") << "{\"version\": \"1.3.1\", " + files.arg("slip.zip") + "}" << true
                                            << "1.3.0" << QByteArray("installed") << true;
    QTest::newRow("extraction fails") << "{\"version\": \"1.3.1\", " + files.arg("garbage.zip") + "}" << true << "1.3.0"
                                      << QByteArray("installed") << true;
    QTest::newRow("no dist folder") << "{\"version\": \"1.3.1\", " + files.arg("nodist.zip") + "}" << true << "1.3.0"
                                    << QByteArray("installed") << true;
}

void TestWebPackageUpdate::checkout()
{
    QFETCH(QString, answer);
    QFETCH(bool, isUpdate);
    QFETCH(QString, storedAfter);
    QFETCH(QByteArray, index);
    QFETCH(bool, zipLeft);
    // replace() changes answer itself, but "silent" contains no "<files>", so the comparisons with
    // it still hold.
    const QByteArray data = answer.replace("<files>", m_services->httpUrl() + "/files").toUtf8();
    if (answer == "silent")
        m_services->queueReplies(kPackagePath, {HttpReply::noAnswer()});
    else
        m_services->queueReplies(kPackagePath, {HttpReply::json("{\"code\": 100, \"data\": " + data + "}")});

    WebPackageUpdate update;
    // Only the silent service is meant to meet the check's time limit; an
    // answer that a busy machine holds up for seconds is still waited for.
    update.setTimeouts(answer == "silent" ? 500 : 30000, 30000);
    // Connected before the check begins, so that a signal emitted during the call is counted too.
    QSignalSpy loads(&update, &WebPackageUpdate::sigLoadFromLocal);
    // Nothing has prepared the user's copy at this point, yet the rows expect at least the
    // installed one at 1.3.0, so this call has to bring it in as well.
    update.checkoutWebUpdatePackage();
    const QList<QVariant> load = takeOnlySignal(loads, 90000, 200);
    QCOMPARE(load, (QList<QVariant> {isUpdate}));
    QCOMPARE(WebPackageUpdate::storedVersion(), storedAfter);
    QCOMPARE(userIndex(), index);
    QCOMPARE(QFileInfo::exists(WebPackageUpdate::zipPath()), zipLeft);
    // Nothing is left beside the user's copy, and nothing outside it.
    const QString roleDir = QFileInfo(WebPackageUpdate::userPackageDir()).path();
    // entryList() sorts by name, which puts "dist" before "dist.zip". An unpacking folder left
    // behind would show up as an extra entry.
    QStringList expected {"dist"};
    if (zipLeft)
        expected << "dist.zip";
    QCOMPARE(QDir(roleDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), expected);
    // Unpacked inside the role folder, "../escaped.html" would land in that folder's parent, so
    // that is where it must not be.
    QVERIFY(!QFileInfo::exists(QFileInfo(roleDir).path() + "/escaped.html"));
    // Only the row that swaps the package in ends at 1.3.1. A second file in a subfolder shows
    // that the whole tree arrived, not just the index page.
    if (storedAfter == "1.3.1")
        QCOMPARE(readTestFile(WebPackageUpdate::userPackageDir() + "/js/app.js"), QByteArray("js"));
}

void TestWebPackageUpdate::plainHttpDownloadRefused()
{
    // The package runs as code in the lobby: plain http only when allowed.
    WebPackageUpdate update;
    // Calls the download step directly below, so the installed copy has to be in place first; the
    // last two checks expect it unchanged.
    update.prepareLocalWebPackage();
    setPlainHttp(false);
    QSignalSpy loads(&update, &WebPackageUpdate::sigLoadFromLocal);
    // The archive is the good one and its version is newer, so the plain http address is the only
    // reason left for the refusal. It is reported by the signal with false, not by silence.
    update.downloadWebUpdatePackage(m_services->httpUrl() + "/files/good.zip", "1.3.1");
    QCOMPARE(takeOnlySignal(loads), (QList<QVariant> {false}));
    QCOMPARE(WebPackageUpdate::storedVersion(), QString("1.3.0"));
    QCOMPARE(userIndex(), QByteArray("installed"));
}

QTEST_MAIN(TestWebPackageUpdate)
#include "tst_webpackageupdate.moc"
