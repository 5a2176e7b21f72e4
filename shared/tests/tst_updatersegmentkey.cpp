#include "updatersegmentkey.h"

#include <QtTest>

#include <unistd.h>

class TestUpdaterSegmentKey : public QObject
{
    Q_OBJECT
private slots:
    void keyPerUserAndRole_data();
    void keyPerUserAndRole();
    void currentUsersKey();
};

void TestUpdaterSegmentKey::keyPerUserAndRole_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<uint>("user");
    QTest::addColumn<QString>("otherRole");
    QTest::addColumn<uint>("otherUser");
    QTest::addColumn<bool>("same");
    QTest::newRow("same user and role") << "student" << 1000u << "student" << 1000u << true;
    QTest::newRow("another user") << "student" << 1000u << "student" << 1001u << false;
    // Role and id stay apart: neither can run into the other.
    QTest::newRow("role ending in a digit") << "student1" << 0u << "student" << 10u << false;
    QTest::newRow("another role") << "student" << 1000u << "teacher" << 1000u << false;
}

void TestUpdaterSegmentKey::keyPerUserAndRole()
{
    QFETCH(QString, role);
    QFETCH(uint, user);
    QFETCH(QString, otherRole);
    QFETCH(uint, otherUser);
    QFETCH(bool, same);
    const QString key = updaterSegmentKey(role, user);
    QVERIFY(key.startsWith("tcupdate_sharedmemory{6AE477CF-DFB8-48DD-AB08-49716A84A5F3}_" + role));
    QCOMPARE(key == updaterSegmentKey(otherRole, otherUser), same);
}

void TestUpdaterSegmentKey::currentUsersKey()
{
    QCOMPARE(updaterSegmentKey("student"), updaterSegmentKey("student", uint(::getuid())));
}

QTEST_GUILESS_MAIN(TestUpdaterSegmentKey)
#include "tst_updatersegmentkey.moc"
