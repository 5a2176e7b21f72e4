// What the signalling relay remembers of the sends it handed on: a repeat is
// the same account, session, id and text; the memory keeps the newest ids of
// the sessions each account used last, for the accounts used last.
#include "handedonsends.h"

#include <QtTest>

class TestHandedOnSends : public QObject
{
    Q_OBJECT
private slots:
    void repeatIsTheSameSessionIdAndText_data();
    void repeatIsTheSameSessionIdAndText();
    void keepsTheNewestIdsOfEachSession();
    void keepsWhatWasUsedLast_data();
    void keepsWhatWasUsedLast();
    void anotherAccountsSessionsLeaveOursRemembered();
};

void TestHandedOnSends::repeatIsTheSameSessionIdAndText_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("session");
    QTest::addColumn<QJsonValue>("id");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("repeat");
    QTest::newRow("the same") << "t1"
                              << "s1" << QJsonValue("7") << "16,7|-^-|a" << true;
    QTest::newRow("another account") << "t2"
                                     << "s1" << QJsonValue("7") << "16,7|-^-|a" << false;
    QTest::newRow("another session") << "t1"
                                     << "s2" << QJsonValue("7") << "16,7|-^-|a" << false;
    QTest::newRow("another id") << "t1"
                                << "s1" << QJsonValue("8") << "16,7|-^-|a" << false;
    QTest::newRow("the id as a number") << "t1"
                                        << "s1" << QJsonValue(7) << "16,7|-^-|a" << false;
    QTest::newRow("another text") << "t1"
                                  << "s1" << QJsonValue("7") << "16,7|-^-|b" << false;
}

void TestHandedOnSends::repeatIsTheSameSessionIdAndText()
{
    QFETCH(QString, account);
    QFETCH(QString, session);
    QFETCH(QJsonValue, id);
    QFETCH(QString, text);
    QFETCH(bool, repeat);
    HandedOnSends handedOn;
    QVERIFY(handedOn.remember("t1", "s1", QJsonValue("7"), "16,7|-^-|a"));
    QCOMPARE(handedOn.remember(account, session, id, text), !repeat);
    // Remembered either way: the same again is a repeat.
    QVERIFY(!handedOn.remember(account, session, id, text));
}

void TestHandedOnSends::keepsTheNewestIdsOfEachSession()
{
    HandedOnSends handedOn(1, 1, 3);
    for (int id = 1; id <= 5; ++id)
        QVERIFY(handedOn.remember("t1", "s1", id, "x"));
    QCOMPARE(handedOn.idCount("t1", "s1"), 3);
    // The newest three are repeats; the oldest, forgotten, is new again and
    // pushes out the next oldest.
    for (int id = 5; id >= 3; --id)
        QVERIFY(!handedOn.remember("t1", "s1", id, "x"));
    QVERIFY(handedOn.remember("t1", "s1", 1, "x"));
    QCOMPARE(handedOn.idCount("t1", "s1"), 3);
    QVERIFY(handedOn.remember("t1", "s1", 3, "x"));
}

using SendKey = QPair<QString, QString>; // account, session

void TestHandedOnSends::keepsWhatWasUsedLast_data()
{
    QTest::addColumn<int>("maxAccounts");
    QTest::addColumn<int>("maxSessionsPerAccount");
    QTest::addColumn<SendKey>("old");
    QTest::addColumn<SendKey>("other");
    QTest::addColumn<SendKey>("fresh");
    QTest::newRow("an account's sessions")
        << 4 << 2 << SendKey("t1", "old") << SendKey("t1", "other") << SendKey("t1", "new");
    QTest::newRow("accounts") << 2 << 4 << SendKey("t1", "s1") << SendKey("s1", "s1") << SendKey("s2", "s1");
}

void TestHandedOnSends::keepsWhatWasUsedLast()
{
    QFETCH(int, maxAccounts);
    QFETCH(int, maxSessionsPerAccount);
    QFETCH(SendKey, old);
    QFETCH(SendKey, other);
    QFETCH(SendKey, fresh);
    HandedOnSends handedOn(maxAccounts, maxSessionsPerAccount, 8);
    handedOn.remember(old.first, old.second, 1, "x");
    handedOn.remember(other.first, other.second, 1, "x");
    handedOn.remember(old.first, old.second, 2, "x"); // used again: "other" is now the oldest
    handedOn.remember(fresh.first, fresh.second, 1, "x");
    QVERIFY(!handedOn.remember(old.first, old.second, 1, "x"));
    QVERIFY(!handedOn.remember(fresh.first, fresh.second, 1, "x"));
    QVERIFY(handedOn.remember(other.first, other.second, 1, "x"));
}

// An account that logs in and out over and over, with a send each time,
// must not make the relay forget what it handed on for others.
void TestHandedOnSends::anotherAccountsSessionsLeaveOursRemembered()
{
    HandedOnSends handedOn;
    QVERIFY(handedOn.remember("t1", "s1", QJsonValue("7"), "16,7|-^-|a"));
    for (int session = 0; session < 1000; ++session)
        QVERIFY(handedOn.remember("s1", QString::number(session), QJsonValue("1"), "16,7|-^-|b"));
    QVERIFY(!handedOn.remember("t1", "s1", QJsonValue("7"), "16,7|-^-|a"));
}

QTEST_MAIN(TestHandedOnSends)
#include "tst_handedonsends.moc"
