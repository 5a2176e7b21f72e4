// What the signalling relay remembers of the sends it handed on: a repeat is
// the same account, session, id and text; the memory keeps the newest ids of
// the sessions used last.
#include "handedonsends.h"

#include <QtTest>

class TestHandedOnSends : public QObject
{
    Q_OBJECT
private slots:
    void repeatIsTheSameSessionIdAndText_data();
    void repeatIsTheSameSessionIdAndText();
    void keepsTheNewestIdsOfEachSession();
    void keepsTheSessionsUsedLast();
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
    HandedOnSends handedOn(4, 3);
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

void TestHandedOnSends::keepsTheSessionsUsedLast()
{
    HandedOnSends handedOn(2, 8);
    handedOn.remember("t1", "old", 1, "x");
    handedOn.remember("s1", "other", 1, "x");
    handedOn.remember("t1", "old", 2, "x"); // used again: "other" is now the oldest
    handedOn.remember("t1", "new", 1, "x");
    QCOMPARE(handedOn.sessionCount(), 2);
    QVERIFY(!handedOn.remember("t1", "old", 1, "x"));
    QVERIFY(!handedOn.remember("t1", "new", 1, "x"));
    QVERIFY(handedOn.remember("s1", "other", 1, "x"));
}

QTEST_MAIN(TestHandedOnSends)
#include "tst_handedonsends.moc"
