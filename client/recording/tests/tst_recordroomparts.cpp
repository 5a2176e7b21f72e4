// The recording room's title-bar pieces: the head-image query and reply and
// the round picture, and the network grade by delay.
#include "headimage.h"
#include "log/tavrolog.h"
#include "loggedlines.h"
#include "networkgrade.h"
#include "testdatahome.h"

#include <QBuffer>
#include <QImage>
#include <QJsonObject>
#include <QUrlQuery>
#include <QtTest>

namespace {

QString pngBase64(const QColor &colour)
{
    // Twice as wide as high, so replies() also shows that a picture that is not square comes back
    // as 30 x 30.
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace

class TestRecordRoomParts : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void queryCarriesTheNameWhole_data();
    void queryCarriesTheNameWhole();
    void replies_data();
    void replies();
    void roundPicture();
    void networkGrades_data();
    void networkGrades();
};

void TestRecordRoomParts::initTestCase()
{
    // Static, so that the home outlives this function and is still there for the tests that
    // follow. If it is not valid, the QVERIFY below fails and QtTest runs none of them.
    static TestDataHome home;
    QVERIFY(home.isValid());
    TavroLog::instance()->start();
}

void TestRecordRoomParts::queryCarriesTheNameWhole_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << "";
    QTest::newRow("plain") << "teacher01";
    // Put in unescaped, this name would end at "a", add a type of 9 of its own and turn everything
    // from "#" on into a fragment.
    QTest::newRow("delimiters") << "a&type=9#x?y=z";
    QTest::newRow("plus and space") << "a+b c";
    // "%2" is not a complete escape, so the percent sign itself has to be escaped for the name to
    // come back whole.
    QTest::newRow("wide") << "老师/1%2";
}

void TestRecordRoomParts::queryCarriesTheNameWhole()
{
    QFETCH(QString, name);
    // Strict mode reports a badly formed URL as invalid, where the default tolerant mode would try
    // to repair it and hide a missing escape.
    const QUrl url(HeadImage::queryUrl(name, 1, 2), QUrl::StrictMode);
    QVERIFY(url.isValid());
    QVERIFY(url.path().endsWith("/durazud/service_admin_platform/getHeadImageByLoginUser"));
    const QUrlQuery query(url);
    QCOMPARE(query.queryItems().size(), 3);
    // As a server reads it: "+" stays a plus.
    QCOMPARE(QUrl::fromPercentEncoding(query.queryItemValue("userName", QUrl::FullyEncoded).toLatin1()), name);
    // The values 1 and 2 differ so that type and gender would show up if swapped.
    QCOMPARE(query.queryItemValue("type"), QString("1"));
    QCOMPARE(query.queryItemValue("gender"), QString("2"));
}

void TestRecordRoomParts::replies_data()
{
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<bool>("picture");
    QTest::addColumn<QString>("line");
    // An empty line means that nothing may be logged. The empty userName is accepted: the key has
    // to be present, not filled.
    QTest::newRow("good") << QJsonObject {{"userName", ""}, {"content", pngBase64(Qt::red)}} << true << "";
    QTest::newRow("no content") << QJsonObject {{"userName", ""}} << false
                                << "#Invalid response: not contains userName or content";
    QTest::newRow("no name") << QJsonObject {{"content", pngBase64(Qt::red)}} << false
                             << "#Invalid response: not contains userName or content";
    // Both keys are present here, so the expected line is the one about the picture, not the one
    // about missing keys.
    QTest::newRow("not a picture") << QJsonObject {{"userName", ""}, {"content", "bm90IGEgcGljdHVyZQ=="}} << false
                                   << "#src is null";
    QTest::newRow("content not text") << QJsonObject {{"userName", ""}, {"content", 7}} << false << "#src is null";
}

void TestRecordRoomParts::replies()
{
    QFETCH(QJsonObject, reply);
    QFETCH(bool, picture);
    QFETCH(QString, line);
    QPixmap round;
    const QStringList lines = loggedLines([&] { round = HeadImage::readReply(QJsonDocument(reply)); });
    QCOMPARE(!round.isNull(), picture);
    if (picture)
        QCOMPARE(round.size(), QSize(30, 30));
    QVERIFY2(line.isEmpty() ? lines.isEmpty() : lines.join('\n').contains(line), qPrintable(lines.join('\n')));
}

void TestRecordRoomParts::roundPicture()
{
    QPixmap square(64, 32);
    square.fill(Qt::blue);
    // A radius of 15 gives a 30 x 30 result, whose last pixel is (29, 29).
    const QImage round = HeadImage::toRound(square, 15).toImage();
    QCOMPARE(round.size(), QSize(30, 30));
    // The corners are cut away, the middle and the edge midpoints kept.
    QCOMPARE(qAlpha(round.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(round.pixel(29, 29)), 0);
    QCOMPARE(round.pixelColor(15, 15), QColor(Qt::blue));
    // One pixel inside the top edge, smoothing may take off some opacity, so the check asks for
    // more than 200 and not for the full 255.
    QVERIFY(qAlpha(round.pixel(15, 1)) > 200);
    QVERIFY(HeadImage::toRound(QPixmap(), 15).isNull());
}

void TestRecordRoomParts::networkGrades_data()
{
    QTest::addColumn<int>("delay");
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("text");
    // The rows sit on both sides of the steps: 19 and 20, 39 and 40, 99 and 100. A negative delay
    // falls in the best grade.
    QTest::newRow("-5") << -5 << ":/images/bar_signal_4.png"
                        << "网络状态: 优质";
    QTest::newRow("19") << 19 << ":/images/bar_signal_4.png"
                        << "网络状态: 优质";
    QTest::newRow("20") << 20 << ":/images/bar_signal_2.png"
                        << "网络状态: 一般";
    QTest::newRow("39") << 39 << ":/images/bar_signal_2.png"
                        << "网络状态: 一般";
    QTest::newRow("40") << 40 << ":/images/bar_signal_1.png"
                        << "网络状态: 很差";
    QTest::newRow("99") << 99 << ":/images/bar_signal_1.png"
                        << "网络状态: 很差";
    QTest::newRow("100") << 100 << ":/images/bar_signal_0.png"
                         << "网络状态: 断开";
}

void TestRecordRoomParts::networkGrades()
{
    QFETCH(int, delay);
    QFETCH(QString, image);
    QFETCH(QString, text);
    const NetworkGrade grade = NetworkGrade::forDelay(delay);
    QCOMPARE(grade.image, image);
    QCOMPARE(grade.text, text);
}

QTEST_MAIN(TestRecordRoomParts)
#include "tst_recordroomparts.moc"
