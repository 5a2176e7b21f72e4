#include "servicetestkit.h"
#include "session/apppaths.h"
#include "signalwaits.h"
#include "testdatahome.h"
#include "updater.h"

#include <QJsonDocument>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

class TestInstallerCheck : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void versionEntityReads_data();
    void versionEntityReads();
    void askTheLessonServices_data();
    void askTheLessonServices();
    void installerName_data();
    void installerName();

private:
    TestDataHome m_home;
    std::unique_ptr<LessonServices> m_services;
};

void TestInstallerCheck::initTestCase()
{
    QVERIFY(m_home.isValid());
    QString error;
    m_services = startForClient(m_home.dataHome() + "/services", &error);
    QVERIFY2(m_services, qPrintable(error));
}

void TestInstallerCheck::cleanupTestCase()
{
    m_services.reset();
}

void TestInstallerCheck::versionEntityReads_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("error"); // empty: read
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("forceUpdate");
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<int>("fileSize");
    QTest::addColumn<QString>("configUri");
    QTest::addColumn<QString>("configVersion");

    const QString noVersion = "Bad response: no data filed: version";
    QTest::newRow("every key") << QByteArray(R"({"version": "1.3.1", "release_date": "2024-05-01", "force_update": true,
                          "update_notes": "a|b||c", "file_name": "OrbiSetup.exe", "file_size": 1024,
                          "md5": "0f", "uri": "https://d.example/OrbiSetup.exe",
                          "update_config": {"uri": "https://d.example/u.json", "version": "1.3.1"}})")
                               << ""
                               << "1.3.1" << true << QStringList {"a", "b", "", "c"} << 1024
                               << "https://d.example/u.json"
                               << "1.3.1";
    QTest::newRow("version only") << QByteArray(R"({"version": "1.3.1"})") << ""
                                  << "1.3.1" << false << QStringList() << -1 << ""
                                  << "";
    QTest::newRow("update_config not an object")
        << QByteArray(R"({"version": "1.3.1", "update_config": "https://d.example/u.json"})") << ""
        << "1.3.1" << false << QStringList() << -1 << ""
        << "";
    QTest::newRow("members of other types")
        << QByteArray(R"({"version": 131, "force_update": "true", "update_notes": ["a"], "file_size": "1024",
                          "update_config": {"uri": 5, "version": null}})")
        << ""
        << "" << false << QStringList() << -1 << ""
        << "";
    QTest::newRow("size not whole or too large") << QByteArray(R"({"version": "2", "file_size": 1e12})") << ""
                                                 << "2" << false << QStringList() << -1 << ""
                                                 << "";
    QTest::newRow("no version") << QByteArray(R"({"release_date": "2024-05-01", "force_update": true,
                                                  "update_notes": "a", "file_name": "OrbiSetup.exe",
                                                  "file_size": 1, "md5": "0f", "uri": "https://d.example/s",
                                                  "update_config": {"uri": "https://d.example/u.json"}})")
                                << noVersion << "" << false << QStringList() << 0 << ""
                                << "";
    QTest::newRow("a list") << QByteArray(R"([{"version": "1.3.1"}])") << noVersion << "" << false << QStringList() << 0
                            << ""
                            << "";
}

void TestInstallerCheck::versionEntityReads()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, error);
    QFETCH(QString, version);
    QFETCH(bool, forceUpdate);
    QFETCH(QStringList, notes);
    QFETCH(int, fileSize);
    QFETCH(QString, configUri);
    QFETCH(QString, configVersion);
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(answer, &parse);
    QCOMPARE(parse.error, QJsonParseError::NoError);

    VersionEntity entity;
    QString failure;
    QCOMPARE(VersionEntity::read(document, &entity, &failure), error.isEmpty());
    QCOMPARE(failure, error);
    QCOMPARE(entity.version, version);
    QCOMPARE(entity.force_update, forceUpdate);
    QCOMPARE(entity.update_notes, notes);
    QCOMPARE(entity.file_size, fileSize);
    QCOMPARE(entity.update_config.uri, configUri);
    QCOMPARE(entity.update_config.version, configVersion);
}

void TestInstallerCheck::askTheLessonServices_data()
{
    QTest::addColumn<QString>("release"); // what the service is set to answer
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("configUri");

    QTest::newRow("nothing newer") << "" << true << ""
                                   << "1.3.0"
                                   << "";
    QTest::newRow("newer, through the updater")
        << R"({"version": "1.3.1", "update_config": {"uri": "https://d.example/u.json", "version": "1.3.1"}})" << true
        << ""
        << "1.3.1"
        << "https://d.example/u.json";
    QTest::newRow("answer without a version")
        << R"({"file_name": "OrbiSetup.exe"})" << false << "Bad response: no data filed: version"
        << ""
        << "";
    QTest::newRow("service refuses") << "refuse" << false << "Error:Bad response: code is error."
                                     << ""
                                     << "";
}

void TestInstallerCheck::askTheLessonServices()
{
    QFETCH(QString, release);
    QFETCH(bool, success);
    QFETCH(QString, error);
    QFETCH(QString, version);
    QFETCH(QString, configUri);
    const QString path = "/durazud/service_admin_platform/getLastestUpdate/2/2";
    if (release == "refuse")
        m_services->queueReplies(path, {HttpReply::json(R"({"code": 11104, "msg": "refused"})")});
    else
        m_services->setLatestUpdate(QJsonDocument::fromJson(release.toUtf8()).object());

    Updater updater;
    QSignalSpy answers(&updater, &Updater::onGetNewVersion);
    updater.getNewVersion();
    const QList<QVariant> answer = takeOnlySignal(answers);
    QVERIFY(!answer.isEmpty());
    QCOMPARE(answer.at(0).toBool(), success);
    QCOMPARE(answer.at(1).toString(), error);
    const VersionEntity entity = answer.at(2).value<VersionEntity>();
    QCOMPARE(entity.version, version);
    QCOMPARE(entity.update_config.uri, configUri);
    if (!success)
        QCOMPARE(entity.file_size, 0);
}

void TestInstallerCheck::installerName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("planted"); // an installer placed here, relative to the user's data folder
    QTest::addColumn<bool>("started");

    QTest::newRow("bare name") << "setup.sh"
                               << "installer/setup.sh" << true;
    QTest::newRow("bare name, missing") << "setup.sh"
                                        << "" << false;
    QTest::newRow("up and out") << "../x"
                                << "x" << false;
    QTest::newRow("into a folder") << "a/b"
                                   << "installer/a/b" << false;
    QTest::newRow("backslash") << "a\\b"
                               << "installer/a\\b" << false;
    QTest::newRow("dot") << "."
                         << "" << false;
    QTest::newRow("dot dot") << ".."
                             << "" << false;
    QTest::newRow("absolute") << "<case>/x"
                              << "x" << false;
    QTest::newRow("empty") << ""
                           << "" << false;
}

void TestInstallerCheck::installerName()
{
    QFETCH(QString, name);
    QFETCH(QString, planted);
    QFETCH(bool, started);
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    const auto restoreHome = qScopeGuard([this] { qputenv("XDG_DATA_HOME", m_home.dataHome().toLocal8Bit()); });
    const QDir place(appDataDir());
    QVERIFY(QDir().mkpath(installerDir() + "/a"));
    name.replace("<case>", place.path());
    if (!planted.isEmpty()) {
        // Leaves a mark beside itself when it runs.
        QFile installer(place.filePath(planted));
        QVERIFY(installer.open(QIODevice::WriteOnly));
        installer.write("#!/bin/sh\ntouch \"$0.ran\"\n");
        installer.close();
        QVERIFY(installer.setPermissions(installer.permissions() | QFile::ExeOwner));
    }

    QCOMPARE(Updater::startInstaller(name, {}), started);
    if (started)
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(place.filePath(planted + ".ran")), 20000);
}

QTEST_GUILESS_MAIN(TestInstallerCheck)
#include "tst_installercheck.moc"
