#include "coursevideoname.h"
#include "heldoffset.h"

#include <QtTest>

class TestCourseVideoInput : public QObject
{
    Q_OBJECT
private slots:
    void roomIdOfFileName_data();
    void roomIdOfFileName();
    void heldOffsetReply_data();
    void heldOffsetReply();
};

void TestCourseVideoInput::roomIdOfFileName_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("roomId");
    QTest::newRow("plain") << "R1001@2024_01_02.flv"
                           << "R1001";
    QTest::newRow("underscores read as bars") << "A_B_C@1.flv"
                                              << "A|B|C";
    QTest::newRow("first @ ends the room") << "R1@x@y.flv"
                                           << "R1";
    QTest::newRow("upper-case extension") << "R1@x.FLV"
                                          << "R1";
    QTest::newRow("nothing after @") << "R1@.flv"
                                     << "R1";
    QTest::newRow("no room") << "@x.flv"
                             << "";
    QTest::newRow("bar in the room part") << "A|B@x.flv"
                                          << "";
    QTest::newRow("no @") << "R1.flv"
                          << "";
    QTest::newRow("probe name") << "R1@x.flv_comite"
                                << "";
    QTest::newRow("other extension") << "R1@x.mp4"
                                     << "";
    QTest::newRow("folder in it") << "../R1@x.flv"
                                  << "";
}

void TestCourseVideoInput::roomIdOfFileName()
{
    QFETCH(QString, fileName);
    QFETCH(QString, roomId);
    QCOMPARE(CourseVideoName::roomIdOf(fileName), roomId);
    if (!roomId.isEmpty())
        QVERIFY(fileName.startsWith(CourseVideoName::prefixOf(roomId)));
}

void TestCourseVideoInput::heldOffsetReply_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("offset");
    QTest::newRow("nothing held") << QByteArray(R"([{"offset":0}])") << int(HeldOffset::Held) << qint64(0);
    QTest::newRow("first element counts")
        << QByteArray(R"([{"name":"a","offset":10485760},{"offset":1}])") << int(HeldOffset::Held) << qint64(10485760);
    QTest::newRow("beyond 2^31") << QByteArray(R"([{"offset":2147483653}])") << int(HeldOffset::Held)
                                 << qint64(2147483653);
    QTest::newRow("2^53") << QByteArray(R"([{"offset":9007199254740992}])") << int(HeldOffset::Held)
                          << qint64(9007199254740992);
    QTest::newRow("empty array") << QByteArray("[]") << int(HeldOffset::NoElement) << qint64(-1);
    QTest::newRow("object, not array") << QByteArray(R"({"offset":5})") << int(HeldOffset::NoElement) << qint64(-1);
    QTest::newRow("no offset") << QByteArray(R"([{"name":"a"}])") << int(HeldOffset::NoOffset) << qint64(-1);
    QTest::newRow("element not an object") << QByteArray("[5]") << int(HeldOffset::NoOffset) << qint64(-1);
    QTest::newRow("negative") << QByteArray(R"([{"offset":-1}])") << int(HeldOffset::BadOffset) << qint64(-1);
    QTest::newRow("fraction") << QByteArray(R"([{"offset":1.5}])") << int(HeldOffset::BadOffset) << qint64(-1);
    QTest::newRow("text") << QByteArray(R"([{"offset":"12"}])") << int(HeldOffset::BadOffset) << qint64(-1);
    QTest::newRow("null") << QByteArray(R"([{"offset":null}])") << int(HeldOffset::BadOffset) << qint64(-1);
    QTest::newRow("huge") << QByteArray(R"([{"offset":1e300}])") << int(HeldOffset::BadOffset) << qint64(-1);
}

void TestCourseVideoInput::heldOffsetReply()
{
    QFETCH(QByteArray, data);
    const HeldOffset held = HeldOffset::read(QJsonDocument::fromJson(data));
    QTEST(int(held.status), "status");
    QTEST(held.offset, "offset");
}

QTEST_GUILESS_MAIN(TestCourseVideoInput)
#include "tst_coursevideoinput.moc"
