// The lobby page as the build packs it: the package unpacks into a user's
// package folder, the page knows the services' fixture, and every bridge
// call in its script names a page method of the bridge with as many
// arguments.
#include "fixture.h"
#include "log/ziphandler.h"
#include "olmowebenginebridge.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestLobbyPage : public QObject
{
    Q_OBJECT
private slots:
    void packageUnpacksIntoTheUserFolder();
    void pageKnowsTheFixture();
    void bridgeCallsExist_data();
    void bridgeCallsExist();
};

namespace {
QByteArray readPackageFile(const QString &name)
{
    QFile file(QStringLiteral(LOBBY_PACKAGE "/dist/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

void TestLobbyPage::packageUnpacksIntoTheUserFolder()
{
    // The package is unpacked into the folder that holds the user's "dist".
    QTemporaryDir home;
    const QString userFolder = home.filePath("config/student");
    QVERIFY(QDir().mkpath(userFolder));
    ZipHandler zip;
    QSignalSpy extracted(&zip, &ZipHandler::extractFinished);
    zip.extract(QStringLiteral(LOBBY_PACKAGE "/dist.zip"), userFolder);
    QVERIFY(extracted.wait(20000));
    QVERIFY2(extracted.first().at(0).toBool(), qPrintable(extracted.first().at(1).toString()));
    for (const char *name : {"index.html", "lobby.js", "lobby.css", "fixture.js"})
        QVERIFY2(QFileInfo(userFolder + "/dist/" + name).isFile(), name);
    // Only a staged client starts by itself.
    QVERIFY(!QFileInfo::exists(userFolder + "/dist/start.js"));
    QVERIFY(QDir(userFolder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries) == QStringList {"dist"});
}

void TestLobbyPage::pageKnowsTheFixture()
{
    const QByteArray script = readPackageFile("fixture.js");
    const int from = script.indexOf('{');
    const QJsonObject fixture = QJsonDocument::fromJson(script.mid(from, script.lastIndexOf('}') - from + 1)).object();
    Fixture::builtIn(); // registers the services' resources
    QFile builtIn(":/lessonservices/fixture.json");
    QVERIFY(builtIn.open(QIODevice::ReadOnly));
    QCOMPARE(fixture, QJsonDocument::fromJson(builtIn.readAll()).object());
}

void TestLobbyPage::bridgeCallsExist_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("arguments");
    const QString script = QString::fromUtf8(readPackageFile("lobby.js"));
    QVERIFY(!script.isEmpty());
    // Each call names plain values and ends with the callback of its answer.
    QRegularExpressionMatchIterator calls = QRegularExpression("\\btavro\\.(\\w+)\\(([^()]*)\\)").globalMatch(script);
    QSet<QString> named;
    while (calls.hasNext()) {
        const QRegularExpressionMatch call = calls.next();
        const int values = call.captured(2).split(',', Qt::SkipEmptyParts).size() - 1;
        const QString row = QStringLiteral("%1/%2 at %3").arg(call.captured(1)).arg(values).arg(call.capturedStart());
        QTest::newRow(qPrintable(row)) << call.captured(1) << values;
        named.insert(call.captured(1));
    }
    const QSet<QString> expected {"version",         "login",      "loginFinished", "logout",
                                  "enterRoomByJson", "createMoke", "enterRecord"};
    QCOMPARE(named, expected);
}

void TestLobbyPage::bridgeCallsExist()
{
    QFETCH(QString, method);
    QFETCH(int, arguments);
    QVERIFY(arguments >= 0);
    const QMetaObject &bridge = OlmoWebEngineBridge::staticMetaObject;
    bool found = false;
    for (int i = bridge.methodOffset(); i < bridge.methodCount(); ++i) {
        const QMetaMethod candidate = bridge.method(i);
        if (candidate.methodType() == QMetaMethod::Slot && candidate.access() == QMetaMethod::Public
            && candidate.name() == method.toLatin1() && candidate.parameterCount() == arguments)
            found = true;
    }
    QVERIFY2(found, qPrintable(QStringLiteral("no page method %1 with %2 arguments").arg(method).arg(arguments)));
}

QTEST_MAIN(TestLobbyPage)
#include "tst_lobbypage.moc"
