#include "clientstartup.h"

#include <QtTest>

class TestClientStartup : public QObject
{
    Q_OBJECT
private slots:
    void qtVersionGuard_data();
    void qtVersionGuard();
    void forwardedMessage_data();
    void forwardedMessage();
    void version();
};

void TestClientStartup::qtVersionGuard_data()
{
    QTest::addColumn<QString>("runtime");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("5.9.7") << "5.9.7" << false;
    QTest::newRow("5.9.8") << "5.9.8" << true;
    QTest::newRow("5.10.0") << "5.10.0" << true;
    QTest::newRow("5.15.8") << "5.15.8" << true;
    QTest::newRow("6.0.0") << "6.0.0" << true;
    QTest::newRow("4.8.7") << "4.8.7" << false;
}

void TestClientStartup::qtVersionGuard()
{
    QFETCH(QString, runtime);
    QFETCH(bool, accepted);
    QCOMPARE(qtVersionAtLeast(runtime, "5.9.8"), accepted);
}

void TestClientStartup::forwardedMessage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("none") << QStringList {"OrbiClient"} << "showMax";
    QTest::newRow("one") << QStringList {"OrbiClient", "ugee"} << "ugee";
    QTest::newRow("one, unicode") << QStringList {"OrbiClient", "课堂"} << "课堂";
    QTest::newRow("two") << QStringList {"OrbiClient", "ugee", "more"} << "showMax";
}

void TestClientStartup::forwardedMessage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    std::vector<QByteArray> storage;
    std::vector<char *> argv;
    for (const QString &argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    for (QByteArray &bytes : storage)
        argv.push_back(bytes.data());
    QCOMPARE(::forwardedMessage(int(argv.size()), argv.data()), message);
}

void TestClientStartup::version()
{
    std::string version = "previous contents";
    int code = 0;
    getVersion(version, code);
    QCOMPARE(version, std::string("1.3.0"));
    QCOMPARE(code, 2);
}

QTEST_GUILESS_MAIN(TestClientStartup)
#include "tst_clientstartup.moc"
