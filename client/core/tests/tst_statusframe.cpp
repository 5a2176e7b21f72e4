/*
 * Pins down the bytes exchanged with the status server: the checksum, the frame around a payload,
 * the protobuf requests inside it and the JSON of a load report. A frame is the marker 00 EF, a
 * four-byte length with the high byte first, the payload, and a four-byte checksum field, ten
 * bytes more than the payload. Requests are built, serialized and then framed, and
 * decodeStatusFrame() undoes the last step. Expected bytes are written out, so a change that still
 * round-trips but breaks the format is noticed.
 */
#include "status/loadreport.h"
#include "status/statusframe.h"
#include "status/statusrequest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

QByteArray frameOf(const QByteArray &payload)
{
    return encodeStatusFrame(payload.constData(), payload.size());
}

} // namespace

class TestStatusFrame : public QObject
{
    Q_OBJECT
private slots:
    void crcCheckValues_data();
    void crcCheckValues();
    void heartbeatFrameIsExact();
    void frameRoundTrip_data();
    void frameRoundTrip();
    void badFramesAreRefused_data();
    void badFramesAreRefused();
    void reportRequestCarriesOnlyItsFields();
    void reportJsonIsIndentedAndSorted();
};

void TestStatusFrame::crcCheckValues_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("crc");
    QTest::newRow("check string") << QByteArray("123456789") << 0x4B37;
    // With no data the result is the start value of the checksum.
    QTest::newRow("empty") << QByteArray() << 0xFFFF;
    QTest::newRow("heartbeat payload") << QByteArray("\x28\x01", 2) << 0x70DE;
}

void TestStatusFrame::crcCheckValues()
{
    QFETCH(QByteArray, data);
    QFETCH(int, crc);
    QCOMPARE(int(crc16Modbus(data)), crc);
}

// The length field says 2 and counts the payload alone. The checksum 70DE also covers just the
// payload and sits in the low half of its field, behind two zero bytes.
void TestStatusFrame::heartbeatFrameIsExact()
{
    const QByteArray payload = serializeRequest(buildTickTimeRequest());
    QCOMPARE(payload, QByteArray("\x28\x01", 2));
    QCOMPARE(frameOf(payload), QByteArray::fromHex("00EF000000022801000070DE"));
}

void TestStatusFrame::frameRoundTrip_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("trailing");
    QTest::newRow("heartbeat") << QByteArray("\x28\x01", 2) << QByteArray();
    QTest::newRow("empty payload") << QByteArray() << QByteArray();
    // The explicit size 7 is needed because the text starts with a zero byte. The extra bytes
    // begin like another frame and must still be ignored.
    QTest::newRow("trailing bytes ignored") << QByteArray("abc") << QByteArray("\x00\xEF junk", 7);
    // 70000 is 0x11170 and does not fit into 16 bits, so this row uses more than the low two bytes
    // of the length.
    QTest::newRow("large payload") << QByteArray(70000, '\x5a') << QByteArray();
}

void TestStatusFrame::frameRoundTrip()
{
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, trailing);
    const QByteArray frame = frameOf(payload);
    QCOMPARE(frame.size(), payload.size() + 10);
    // Filled beforehand so that the empty payload row proves the decoder really wrote an empty
    // result.
    QByteArray out = "untouched";
    QVERIFY(decodeStatusFrame(frame + trailing, &out));
    QCOMPARE(out, payload);
}

void TestStatusFrame::badFramesAreRefused_data()
{
    QTest::addColumn<QByteArray>("message");
    // 13 bytes: marker at 0 and 1, length at 2 to 5, abc at 6 to 8, checksum at 9 to 12. The
    // variants below change single fields of it by these positions.
    const QByteArray good = frameOf("abc");
    QByteArray upperCrc = good;
    upperCrc[good.size() - 3] = '\x01'; // checksum field 0x0001xxxx
    QByteArray wrongCrc = good;
    wrongCrc[good.size() - 1] = char(good.at(good.size() - 1) ^ 0x01);
    QByteArray wrongPayload = good;
    wrongPayload[7] = 'X';
    QByteArray swappedMarker = good;
    swappedMarker[0] = '\xEF';
    swappedMarker[1] = '\x00';
    QByteArray lengthTooBig = good;
    // A length of 4 needs a message of 14 bytes, one more than there is.
    lengthTooBig[5] = '\x04';
    QByteArray lengthNear4G = good;
    // 0xFFFFFFFF + 10 would wrap to 9 in 32 bits, less than the 13 bytes present, so a size check
    // done in 32 bits would let it through.
    for (int i = 2; i < 6; ++i)
        lengthNear4G[i] = '\xff';
    QByteArray lengthWrapsTo0 = good; // 0xFFFFFFF6 + 10 would wrap to 0 in 32 bits
    lengthWrapsTo0.replace(2, 4, QByteArray::fromHex("FFFFFFF6"));

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("2 bytes with marker") << QByteArray::fromHex("00EF");
    QTest::newRow("3 bytes") << QByteArray::fromHex("00EF00");
    QTest::newRow("5 bytes") << QByteArray::fromHex("00EF000000");
    QTest::newRow("6 bytes") << QByteArray::fromHex("00EF00000000");
    QTest::newRow("marker in wrong byte order") << swappedMarker;
    QTest::newRow("one byte short") << good.left(good.size() - 1);
    QTest::newRow("wrong checksum") << wrongCrc;
    QTest::newRow("payload changed") << wrongPayload;
    QTest::newRow("upper checksum bytes set") << upperCrc;
    QTest::newRow("length beyond message") << lengthTooBig;
    QTest::newRow("length near 2^32") << lengthNear4G;
    QTest::newRow("length that wraps 32 bits") << lengthWrapsTo0;
}

// A refused message must also leave the output alone, so a caller keeps what it had.
void TestStatusFrame::badFramesAreRefused()
{
    QFETCH(QByteArray, message);
    QByteArray out = "untouched";
    QVERIFY(!decodeStatusFrame(message, &out));
    QCOMPARE(out, QByteArray("untouched"));
}

void TestStatusFrame::reportRequestCarriesOnlyItsFields()
{
    // The accented letter takes two bytes in UTF-8, so a length counted in characters would not
    // match the bytes sent.
    const QString json = QStringLiteral("{\n    \"roomId\": \"r\u00e9\"\n}\n");
    const QByteArray first = serializeRequest(buildCpuMonitorRequest(json));
    const QByteArray second = serializeRequest(buildCpuMonitorRequest(json));

    statusproto::MessageWebsocketRequest parsed;
    QVERIFY(parsed.ParseFromArray(first.constData(), first.size()));
    QCOMPARE(parsed.action(), statusproto::cpuMonitor);
    QCOMPARE(QString::fromStdString(parsed.cpumsg().definemessage()), json);
    const QString id = QString::fromStdString(parsed.requestid());
    QVERIFY2(QRegularExpression("^\\{[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}\\}$").match(id).hasMatch(),
             qPrintable(id));

    // Wire order is field 5, 6, 7 and nothing else: tags 0x28, 0x32, 0x3A.
    const QByteArray idBytes = id.toUtf8();
    const QByteArray jsonBytes = json.toUtf8();
    // 2802 is field 5 with the value of cpuMonitor. The length fits into one byte because the id
    // has 38 characters; from 128 on, protobuf would need two.
    QByteArray expected = QByteArray::fromHex("2802") + '\x32' + char(idBytes.size()) + idBytes;
    // Field 7 is a nested message holding the text as its field 1. Its length is the JSON plus two
    // bytes for the inner tag and length: 24 bytes of JSON give 26.
    expected += '\x3A' + QByteArray(1, char(jsonBytes.size() + 2)) + '\x0A' + char(jsonBytes.size()) + jsonBytes;
    QCOMPARE(first, expected);

    QVERIFY(parsed.ParseFromArray(second.constData(), second.size()));
    // The same JSON was sent twice, so the id has to come from the request and not from its
    // content.
    QVERIFY(QString::fromStdString(parsed.requestid()) != id);
}

// The fields are set in a different order from the output on purpose: QJsonObject sorts its keys,
// and the indented form uses four spaces and ends with a newline.
void TestStatusFrame::reportJsonIsIndentedAndSorted()
{
    LoadReport report;
    report.sysCpuOccupy = 37;
    report.appCpuOccupy = 4;
    report.sysMemTotal = 16384;
    report.sysMemFree = 9000;
    report.appMemOccupy = 210;
    report.userId = QStringLiteral("u1");
    report.roomId = QStringLiteral("room-7");
    QCOMPARE(report.toJson(),
             QStringLiteral("{\n"
                            "    \"appCpuOccupy\": 4,\n"
                            "    \"appMemOccupy\": 210,\n"
                            "    \"roomId\": \"room-7\",\n"
                            "    \"sysCpuOccupy\": 37,\n"
                            "    \"sysMemFree\": 9000,\n"
                            "    \"sysMemTotal\": 16384,\n"
                            "    \"userId\": \"u1\"\n"
                            "}\n"));
}

// Runs without an application object; the tests here use no event loop, application path or
// screen.
QTEST_APPLESS_MAIN(TestStatusFrame)
#include "tst_statusframe.moc"
