// A board's fetch reply body, read by the board's own reader: the outcome
// and the records, in order, are what the api's Qt path gave for the same
// body, byte for byte, including the envelope's errors and the bodies only Qt's
// lenient reader accepts.
#include "fetchreadings.h"

#include <QtTest>

Q_DECLARE_METATYPE(FetchReading)

namespace {

QByteArray envelope(const QByteArray &data)
{
    return QByteArrayLiteral(R"({"code":100,"data":)") + data + '}';
}

QByteArray nested(int depth)
{
    return envelope(R"({"0":[{"a":"r"}],"1":)" + QByteArray(depth - 2, '[') + QByteArray(depth - 2, ']') + '}');
}

} // namespace

class TestBoardFetchReading : public QObject
{
    Q_OBJECT
private slots:
    void readsAsTheApiDid_data();
    void readsAsTheApiDid();
};

void TestBoardFetchReading::readsAsTheApiDid_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("errCode");
    QTest::addColumn<QStringList>("records");
    const int badEnvelope = nyHttpApi::ErrBadEnvelope;
    const int notJson = nyHttpApi::ErrNotJson;

    QTest::newRow("pages in key order") << envelope(R"({"1":[{"b":"r2"}],"0":[{"a":"r1"},{"c":"r3"}]})") << 0
                                        << QStringList {"r1", "r3", "r2"};
    QTest::newRow("empty") << envelope("{}") << 0 << QStringList();
    QTest::newRow("data an array") << envelope(R"([{"a":"r"}])") << 0 << QStringList();
    QTest::newRow("data null: the envelope's arrays")
        << QByteArray(R"({"x":[{"a":"r"}],"code":100,"data":null})") << 0 << QStringList {"r"};
    QTest::newRow("malformed records") << envelope(R"({"0":[5,{"a":7},{},[],{"a":"r"}]})") << 0
                                       << QStringList {"", "", "", "", "r"};
    QTest::newRow("first member by key") << envelope(R"({"0":[{"b":"second","a":"first"}]})") << 0
                                         << QStringList {"first"};
    QTest::newRow("same keys: the last") << envelope(
        R"({"0":[{"a":"old","a":"new"}],"1":[{"b":"x"}],"0":[{"a":"page"}]})")
                                         << 0 << QStringList {"page", "x"};
    QTest::newRow("page no array") << envelope(R"({"0":"x","1":{"a":"y"},"2":[{"a":"r"}]})") << 0 << QStringList {"r"};
    QTest::newRow("keys in code point order") << envelope(
        "{\"\xf0\x9f\x98\x80\":[{\"a\":\"astral\"}],\"\xee\x80\x80\":[{\"a\":\"bmp\"}],"
        "\"9\":[{\"a\":\"nine\"}],\"10\":[{\"a\":\"ten\"}],\"a\":[{\"a\":\"a\"}],\"a\\u0000\":[{\"a\":\"a0\"}]}")
                                              << 0 << QStringList {"ten", "nine", "a", "a0", "bmp", "astral"};
    QTest::newRow("unicode text") << envelope(
        "{\"0\":[{\"a\":\"\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80\\u00e9\\n\\\"\\u0000\\ud83d\\ude00\"}]}")
                                  << 0
                                  << QStringList {QString::fromUtf8("é中😀é\n\"") + QChar(0) + QString::fromUtf8("😀")};
    QTest::newRow("lone high surrogate") << envelope(R"({"0":[{"a":"\ud800x"}]})") << 0
                                         << QStringList {QString(QChar(0xd800)) + 'x'};
    QTest::newRow("lone low surrogate") << envelope(R"({"0":[{"a":"\udc00"}]})") << 0
                                        << QStringList {QString(QChar(0xdc00))};
    QTest::newRow("raw control character")
        << envelope("{\"0\":[{\"a\":\"r\x01\"}]}") << 0 << QStringList {QStringLiteral("r\x01")};
    QTest::newRow("byte order mark") << "\xef\xbb\xbf" + envelope(R"({"0":[{"a":"r"}]})") << 0 << QStringList {"r"};
    QTest::newRow("large numbers") << QByteArray(
        R"({"n":[18446744073709551616,-1e300,1.5e-300],"code":1e2,"data":{"0":[{"a":"r"}]}})")
                                   << 0 << QStringList {"r"};
    QTest::newRow("number with trailing point")
        << QByteArray(R"({"code":100.,"data":{"0":[{"a":"r"}]}})") << 0 << QStringList {"r"};
    QTest::newRow("nesting at the limit") << nested(1024) << 0 << QStringList {"r", ""};

    QTest::newRow("not an object") << QByteArray(R"([{"code":100}])") << badEnvelope << QStringList();
    QTest::newRow("no code") << QByteArray(R"({"data":{}})") << badEnvelope << QStringList();
    QTest::newRow("error code") << QByteArray(R"({"code":7,"data":{}})") << 7 << QStringList();
    QTest::newRow("code a text") << QByteArray(R"({"code":"100","data":{}})") << -1 << QStringList();
    QTest::newRow("code a fraction") << QByteArray(R"({"code":100.5,"data":{}})") << -1 << QStringList();
    QTest::newRow("code out of range") << QByteArray(R"({"code":1e10,"data":{}})") << -1 << QStringList();
    QTest::newRow("same code twice: the last")
        << QByteArray(R"({"code":100,"code":7,"data":{}})") << 7 << QStringList();
    QTest::newRow("no data") << QByteArray(R"({"code":100})") << badEnvelope << QStringList();

    QTest::newRow("empty body") << QByteArray() << notJson << QStringList();
    QTest::newRow("cut short") << envelope(R"({"0":[{"a":"r"})") << notJson << QStringList();
    QTest::newRow("bare value") << QByteArray("100") << notJson << QStringList();
    QTest::newRow("garbage after") << envelope("{}") + " x" << notJson << QStringList();
    QTest::newRow("number too large") << QByteArray(R"({"code":100,"data":{},"n":1e400})") << notJson << QStringList();
    QTest::newRow("number too small") << QByteArray(R"({"code":100,"data":{},"n":1e-400})") << notJson << QStringList();
    QTest::newRow("invalid UTF-8") << envelope("{\"0\":[{\"a\":\"\xff\"}]}") << notJson << QStringList();
    QTest::newRow("encoded surrogate") << envelope("{\"0\":[{\"a\":\"\xed\xa0\x80\"}]}") << notJson << QStringList();
    QTest::newRow("nesting over the limit") << nested(1025) << notJson << QStringList();
}

void TestBoardFetchReading::readsAsTheApiDid()
{
    QFETCH(QByteArray, body);
    QFETCH(int, errCode);
    QFETCH(QStringList, records);
    const FetchReading before = readWithQt(body);
    QCOMPARE(before.errCode, errCode);
    QCOMPARE(before.records, records);

    const FetchReading ours = readWithBoardHistory(body);
    QCOMPARE(ours.isSuccess, before.isSuccess);
    QCOMPARE(ours.errCode, before.errCode);
    QCOMPARE(ours.errString, before.errString);
    QCOMPARE(ours.records, before.records);
}

QTEST_GUILESS_MAIN(TestBoardFetchReading)
#include "tst_boardfetchreading.moc"
