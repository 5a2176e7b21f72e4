/*
 * Checks that the built-in lesson fixture reads into the values other tests rely on, and that a
 * bad member makes the read fail with that member's name. The fault test is table driven: each row
 * names one place in the fixture and a bad value, the test body rewrites the JSON there and hands
 * it to Fixture::read. The resource has to be registered before either test runs, which
 * initTestCase does.
 */
#include "fixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// The fixture file is read by the services and by pages: a fault in it is
// named, never half-read.
class TestLessonServicesFixture : public QObject
{
    Q_OBJECT
private slots:
    // A resource linked in from a static library needs this explicit registration; without it
    // ":/lessonservices/fixture.json" would not open in faultsAreNamed.
    void initTestCase() { Q_INIT_RESOURCE(lessonservices); }
    void builtInFixtureReads();
    void faultsAreNamed_data();
    void faultsAreNamed();
};

void TestLessonServicesFixture::builtInFixtureReads()
{
    const Fixture &fixture = Fixture::builtIn();
    QCOMPARE(fixture.users.size(), 2);
    QCOMPARE(fixture.users[0].role, 1);
    QCOMPARE(fixture.users[1].role, 2);
    QVERIFY(fixture.room(QStringLiteral("R1001")));
    QList<int> conversions;
    for (const FixtureDocument &document : fixture.documents)
        conversions << document.conversion;
    // The order counts as well as the states: the list is compared in the order the fixture names
    // its documents.
    QCOMPARE(conversions, QList<int>({FixtureDocument::Ready, FixtureDocument::Converting, FixtureDocument::Failed}));
}

void TestLessonServicesFixture::faultsAreNamed_data()
{
    QTest::addColumn<QString>("pointer"); // where in the built-in fixture to change a member
    QTest::addColumn<QJsonValue>("value");
    // The member name the error must give, which is the last step of the pointer in each row.
    QTest::addColumn<QString>("named");
    QTest::newRow("user id with a separator") << "users/0/userId" << QJsonValue("a/b") << "userId";
    // The right digits in the wrong JSON type: the built-in role is the number 2, so a reader that
    // converted text would let this pass.
    QTest::newRow("role as text") << "users/1/role" << QJsonValue("2") << "role";
    QTest::newRow("fractional uid") << "users/0/rtcUid" << QJsonValue(1.5) << "rtcUid";
    QTest::newRow("room id of dots") << "rooms/0/roomId" << QJsonValue("..") << "roomId";
    QTest::newRow("unknown conversion") << "documents/1/conversion" << QJsonValue("soon") << "conversion";
    QTest::newRow("no polls") << "documents/1/pollsToConvert" << QJsonValue(0) << "pollsToConvert";
    QTest::newRow("picture too wide") << "picture/width" << QJsonValue(5000) << "width";
    QTest::newRow("rooms not a list") << "rooms" << QJsonValue("R1001") << "rooms";
}

void TestLessonServicesFixture::faultsAreNamed()
{
    QFETCH(QString, pointer);
    QFETCH(QJsonValue, value);
    QFile file(QStringLiteral(":/lessonservices/fixture.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    // Sets the member at pointer, one level of objects or arrays at a time.
    const std::function<QJsonValue(QJsonValue, QStringList)> set = [&](QJsonValue at, QStringList steps) {
        // No steps left: this is the place to change, so the value replaces whatever stood there.
        if (steps.isEmpty())
            return value;
        const QString step = steps.takeFirst();
        if (at.isArray()) {
            QJsonArray array = at.toArray();
            // QJsonArray and QJsonObject are values, so the changed child has to be written back
            // into its parent at each level. For "users/0/userId" the calls go through the
            // object's "users", index 0 and "userId", and the copies are put back on the way out.
            array[step.toInt()] = set(array[step.toInt()], steps);
            return QJsonValue(array);
        }
        QJsonObject object = at.toObject();
        object[step] = set(object[step], steps);
        return QJsonValue(object);
    };
    root = set(root, pointer.split('/')).toObject();
    Fixture fixture;
    // A marker to show that a failed read leaves the caller's fixture alone; it is compared again
    // at the end.
    fixture.rtcAppId = QStringLiteral("untouched");
    QString error;
    QVERIFY(!Fixture::read(QJsonDocument(root).toJson(), &fixture, &error));
    QFETCH(QString, named);
    // The quotes are part of the match, so that "role" is not found inside a longer name such as
    // "roleId".
    QVERIFY2(error.contains('"' + named + '"'), qPrintable(error));
    QCOMPARE(fixture.rtcAppId, QStringLiteral("untouched"));
}

QTEST_GUILESS_MAIN(TestLessonServicesFixture)
#include "tst_lessonservicesfixture.moc"
