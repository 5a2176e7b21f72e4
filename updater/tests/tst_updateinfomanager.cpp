#include "app/updateinfomanager.h"

#include "signingkey.h"
#include "testfiles.h"
#include "updatedocument.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

using namespace updatedocument;

namespace {

const QString kSha(64, QLatin1Char('c'));

QJsonObject offer(const QString &version = QStringLiteral("1.4.0"))
{
    return make(version, {"https://orbi.example/full.pkg", {}, kSha},
                {{"https://orbi.example/from-1.3.0.pkg", "1.3.0", QString(64, QLatin1Char('d'))}});
}

} // namespace

class TestUpdateInfoManager : public QObject
{
    Q_OBJECT
private slots:
    void document_data();
    void document();
    void fileFaults_data();
    void fileFaults();
    void acceptedDocument();
    void packagesAsTheyCome_data();
    void packagesAsTheyCome();
    void signatures_data();
    void signatures();

private:
    QTemporaryDir m_dir;
};

void TestUpdateInfoManager::document_data()
{
    QTest::addColumn<QJsonObject>("document");
    QTest::addColumn<QString>("installed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("critical"); // a line the refusal writes (pattern)
    const QJsonObject base = offer();
    QTest::newRow("valid") << base << "1.3.0" << true << "";
    QTest::newRow("no strategy") << edit(base, {"strategy"}, QJsonValue::Undefined) << "1.3.0" << false
                                 << "^doc is invalid, content:\\{";
    QTest::newRow("strategy without force") << edit(base, {"strategy", "force"}, QJsonValue::Undefined) << "1.3.0"
                                            << false << "^strategy is invalid, content:";
    QTest::newRow("config without title")
        << edit(base, {"config", "title"}, QJsonValue::Undefined) << "1.3.0" << false << "^config is invalid, content:";
    QTest::newRow("offer equal to installed")
        << base << "1.4.0" << false
        << "^current version is equal or greater than target version! current version: 1.4.0, target version: 1.4.0$";
    QTest::newRow("1.3 is below 1.3.0") << offer("1.3") << "1.3.0" << false << "^current version is equal or greater";
    QTest::newRow("1.3.1 is above 1.3.0.9") << offer("1.3.1") << "1.3.0.9" << true << "";
    QTest::newRow("content without en") << edit(base, {"config", "content", "en"}, QJsonValue::Undefined) << "1.3.0"
                                        << false << "^display content is invalid, content:";
    QTest::newRow("upgrade package without version_required")
        << edit(base, {"config", "package", "upgrade_packages", "0", "version_required"}, QJsonValue::Undefined)
        << "1.3.0" << false << "^config upgradepackages is invalid, content:";
    QTest::newRow("no full package") << edit(base, {"config", "package", "full_package"}, QJsonValue::Undefined)
                                     << "1.3.0" << false << "^config doesn't have fullpackage, content:";
    QTest::newRow("full package without url")
        << edit(base, {"config", "package", "full_package", "download_url"}, QJsonValue::Undefined) << "1.3.0" << false
        << "^config upgradepackage is invalid, content:";
    QTest::newRow("full package without sha256")
        << edit(base, {"config", "package", "full_package", "sha256"}, QJsonValue::Undefined) << "1.3.0" << false
        << "^package sha256 is missing or invalid, package:full package$";
    QTest::newRow("upgrade package with a short sha256")
        << edit(base, {"config", "package", "upgrade_packages", "0", "sha256"}, QString(63, QLatin1Char('d')))
        << "1.3.0" << false << "^package sha256 is missing or invalid, package:upgrade package for 1.3.0$";
    QTest::newRow("sha256 not hex") << edit(base, {"config", "package", "full_package", "sha256"},
                                            QString(63, QLatin1Char('d')) + "g")
                                    << "1.3.0" << false
                                    << "^package sha256 is missing or invalid, package:full package$";
    QTest::newRow("sha256 not a text") << edit(base, {"config", "package", "full_package", "sha256"}, 12345) << "1.3.0"
                                       << false << "^package sha256 is missing or invalid";
}

void TestUpdateInfoManager::document()
{
    QFETCH(QJsonObject, document);
    QFETCH(QString, installed);
    QFETCH(bool, accepted);
    QFETCH(QString, critical);
    if (!critical.isEmpty())
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(critical));
    app::UpdateInfoManager manager;
    manager.setInstalledVersion(installed);
    QCOMPARE(manager.parseDocument(text(document)), accepted);
    if (!accepted && critical.contains("upgradepackages"))
        QVERIFY(!manager.upgradePackage("1.3.0"));
}

void TestUpdateInfoManager::fileFaults_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("critical");
    QTest::newRow("missing file") << "missing"
                                  << "^update config path is invalid$";
    QTest::newRow("unreadable: a folder") << "folder"
                                          << "^open config file failed$";
    QTest::newRow("syntax error") << "syntax"
                                  << "^parse json config failed, error:";
    QTest::newRow("array at the top") << "array"
                                      << "^config is not json object, content:\\[1,2\\]$";
    QTest::newRow("long: the log shows its start") << "long"
                                                   << "^config is not json object, content:\\[(1,){1000}[1,]*\\.\\.\\. "
                                                      "\\(200003 bytes\\)$";
    QTest::newRow("past the bound") << "huge"
                                    << "^update config refused, larger than 1048576 bytes$";
}

void TestUpdateInfoManager::fileFaults()
{
    QFETCH(QString, setup);
    QFETCH(QString, critical);
    const QString path = m_dir.filePath("update_" + setup + ".json");
    if (setup == "folder")
        QVERIFY(QDir().mkpath(path));
    else if (setup == "syntax")
        QVERIFY(writeTestFile(path, "{\"strategy\": {"));
    else if (setup == "array")
        QVERIFY(writeTestFile(path, "[1,2]"));
    else if (setup == "long")
        QVERIFY(writeTestFile(path, "[" + QByteArray("1,").repeated(100000) + "1]"));
    else if (setup == "huge")
        QVERIFY(writeTestFile(path, QByteArray(app::UpdateInfoManager::kMaxDocumentBytes + 1, ' ')));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(critical));
    app::UpdateInfoManager manager;
    manager.setInstalledVersion("1.3.0");
    QVERIFY(!manager.parseUpdateInfo(path));
}

void TestUpdateInfoManager::acceptedDocument()
{
    const QString path = m_dir.filePath("update_student.json");
    QVERIFY(writeTestFile(path, text(offer())));
    app::UpdateInfoManager manager;
    manager.setInstalledVersion("1.3.0");
    QVERIFY(manager.parseUpdateInfo(path));
    QCOMPARE(manager.version(), QStringLiteral("1.4.0"));
    QVERIFY(!manager.isForceUpdate());
    QCOMPARE(manager.displayContent("cn"), QStringLiteral("新版本 1.4.0"));
    QCOMPARE(manager.displayContent("en"), QStringLiteral("New in 1.4.0"));
    QCOMPARE(manager.productUrl(), QStringLiteral("https://orbi.example/download"));
    QCOMPARE(manager.fullPackage()->downloadUrl, QStringLiteral("https://orbi.example/full.pkg"));
    QCOMPARE(manager.fullPackage()->sha256, kSha);
    QCOMPARE(manager.upgradePackage("1.3.0")->downloadUrl, QStringLiteral("https://orbi.example/from-1.3.0.pkg"));
    // The installed version's text, exactly.
    QVERIFY(!manager.upgradePackage("1.3.0.0"));
    QTest::ignoreMessage(QtCriticalMsg, "updateinfo manager display content language is invalid, language:de");
    QVERIFY(manager.displayContent("de").isEmpty());
}

void TestUpdateInfoManager::packagesAsTheyCome_data()
{
    QTest::addColumn<QJsonValue>("upgrades");
    QTest::addColumn<QString>("forVersion");
    QTest::addColumn<QString>("url"); // empty: no package for that version
    const QJsonObject a {{"download_url", "a"}, {"version_required", "1.3.0"}, {"sha256", kSha}};
    const QJsonObject b {{"download_url", "b"}, {"version_required", "1.3.0"}, {"sha256", kSha}};
    QTest::newRow("given as an object") << QJsonValue(a) << "1.3.0"
                                        << "";
    QTest::newRow("given as a text") << QJsonValue("a") << "1.3.0"
                                     << "";
    QTest::newRow("an empty array") << QJsonValue(QJsonArray()) << "1.3.0"
                                    << "";
    QTest::newRow("the later of two") << QJsonValue(QJsonArray {a, b}) << "1.3.0"
                                      << "b";
}

void TestUpdateInfoManager::packagesAsTheyCome()
{
    QFETCH(QJsonValue, upgrades);
    QFETCH(QString, forVersion);
    QFETCH(QString, url);
    app::UpdateInfoManager manager;
    manager.setInstalledVersion("1.3.0");
    QVERIFY(manager.parseDocument(text(edit(offer(), {"config", "package", "upgrade_packages"}, upgrades))));
    QCOMPARE(manager.upgradePackage(forVersion) ? manager.upgradePackage(forVersion)->downloadUrl : QString(), url);
    // "force" as the text "true" is not a compulsory update.
    QVERIFY(manager.parseDocument(text(edit(offer(), {"strategy", "force"}, "true"))));
    QVERIFY(!manager.isForceUpdate());
}

void TestUpdateInfoManager::signatures_data()
{
    QTest::addColumn<QString>("signedFor"); // product|version the publisher signed
    QTest::addColumn<bool>("removeSignature");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("good signature") << "OrbiClient|1.4.0" << false << true;
    QTest::newRow("an older version's signature") << "OrbiClient|1.3.5" << false << false;
    QTest::newRow("another product's signature") << "OrbiTeacher|1.4.0" << false << false;
    QTest::newRow("no signature") << "OrbiClient|1.4.0" << true << false;
}

void TestUpdateInfoManager::signatures()
{
    QFETCH(QString, signedFor);
    QFETCH(bool, removeSignature);
    QFETCH(bool, accepted);
    SigningKey key;
    QVERIFY(key.isValid());
    const QStringList parts = signedFor.split('|');
    // Sign as if the document offered parts[1], then offer 1.4.0.
    QJsonObject document = signPackages(offer(parts.at(1)), key, parts.at(0));
    document = edit(document, {"config", "version"}, "1.4.0");
    if (removeSignature)
        document = edit(document, {"config", "package", "upgrade_packages", "0", "signature"}, QJsonValue::Undefined);
    if (!accepted) {
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression("^package signature is missing or invalid, package:upgrade package"));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^config upgradepackages is invalid"));
    }
    app::UpdateInfoManager manager;
    manager.setInstalledVersion("1.3.0");
    manager.setSignatureKey(key.publicKey(), "OrbiClient");
    QCOMPARE(manager.parseDocument(text(document)), accepted);

    // Without a key the member is ignored.
    app::UpdateInfoManager unkeyed;
    unkeyed.setInstalledVersion("1.3.0");
    QVERIFY(unkeyed.parseDocument(text(document)));
}

QTEST_GUILESS_MAIN(TestUpdateInfoManager)
#include "tst_updateinfomanager.moc"
