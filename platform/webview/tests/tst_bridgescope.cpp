#include "bridgescope.h"

#include <QtTest>

class TestBridgeScope : public QObject
{
    Q_OBJECT
private slots:
    void allows_data();
    void allows();
};

void TestBridgeScope::allows_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("package page") << "file:///home/u/app/config/dist/index.html" << true;
    QTest::newRow("page deeper in the package") << "file:///home/u/app/config/dist/a/b.html" << true;
    QTest::newRow("user's copy") << "file:///home/u/data/config/student/dist/index.html" << true;
    QTest::newRow("four slashes") << "file:////home/u/app/config/dist/index.html" << true;
    QTest::newRow("climbs out") << "file:///home/u/app/config/dist/../../evil.html" << false;
    QTest::newRow("folder's neighbour") << "file:///home/u/app/config/distant/index.html" << false;
    QTest::newRow("other file") << "file:///tmp/index.html" << false;
    QTest::newRow("named origin") << "https://lobby.example.org/student/index.html" << true;
    QTest::newRow("named origin, host in capitals") << "https://LOBBY.example.org/" << true;
    QTest::newRow("other port") << "https://lobby.example.org:8443/" << false;
    QTest::newRow("plain http of the origin") << "http://lobby.example.org/" << false;
    QTest::newRow("other host") << "https://example.org/" << false;
    QTest::newRow("host that ends like it") << "https://evil-lobby.example.org/" << false;
    QTest::newRow("data url") << "data:text/html,<p>x</p>" << false;
    QTest::newRow("empty") << "" << false;
}

void TestBridgeScope::allows()
{
    QFETCH(QString, page);
    QFETCH(bool, allowed);

    BridgeScope scope;
    scope.addFolder(QStringLiteral("/home/u/app/config/dist"));
    scope.addFolder(QStringLiteral("/home/u/data/config/student/dist/"));
    scope.addFolder(QString());
    scope.addOrigin(QUrl(QStringLiteral("https://lobby.example.org")));
    scope.addOrigin(QUrl(QStringLiteral("lobby.example.org"))); // no scheme: ignored
    QCOMPARE(scope.allows(QUrl(page)), allowed);
}

QTEST_APPLESS_MAIN(TestBridgeScope)
#include "tst_bridgescope.moc"
