/*
 * Checks the JSON reader, the JSON writer and the link message built on them. A table drives the
 * typed getters: each row holds a getter name, a JSON text and the expected value, and readWith
 * makes the call. Further tests cover reading a key twice, broken input and key order, then take
 * messages to text and back. The expected values pin down the fallback rules, so a row that has to
 * change means that callers see different results.
 */
#include "jsonreader.h"
#include "jsonwriter.h"
#include "localsocketmessage.h"

#include <QtTest>

// QtTest runs the private slots in the order declared, and a slot ending in _data fills the table
// for the slot it is named after. The class is declared in a .cpp file, so its moc output is
// included at the end.
class TestJsonHelpers : public QObject
{
    Q_OBJECT
private slots:
    void typedGetters_data();
    void typedGetters();
    void gettersTakeTheValueOut();
    void invalidJsonGivesDefaults();
    void writerOrdersKeysAndReplaces();
    void messageTextForm();
    void messageRoundTrips_data();
    void messageRoundTrips();
    void messageFromLooseText();
};

namespace {

// Runs one getter by name on a fresh reader, so each row reads its key once.
QVariant readWith(const QString &getter, const QByteArray &json)
{
    JsonReader reader(QString::fromUtf8(json));
    // Rows store their value under k; one that uses another key, such as j, tests a missing value.
    const QString key = QStringLiteral("k");
    // The default 7 differs from the 0 of a failed conversion, so the result shows which of the
    // two happened.
    if (getter == "int")
        return reader.getInt(key, 7);
    if (getter == "longlong")
        return reader.getLongLong(key, 7);
    if (getter == "double")
        return reader.getDouble(key, 7.5);
    if (getter == "uint")
        return reader.getUInt(key);
    if (getter == "string")
        return reader.getString(key);
    if (getter == "objectText")
        return reader.getObjectText(key);
    if (getter == "list")
        return reader.getVariantList(key);
    if (getter == "variant")
        return reader.getVariant(key);
    if (getter == "datetime")
        return reader.getDateTime(key);
    // A misspelt getter name in a row thus fails the comparison instead of passing unnoticed.
    return QStringLiteral("unknown getter");
}

} // namespace

void TestJsonHelpers::typedGetters_data()
{
    QTest::addColumn<QString>("getter");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("int from string") << "int" << QByteArray(R"({"k":"12"})") << QVariant(12);
    QTest::newRow("int from number") << "int" << QByteArray(R"({"k":12})") << QVariant(12);
    QTest::newRow("int from negative string") << "int" << QByteArray(R"({"k":"-3"})") << QVariant(-3);
    // Text that is not wholly an integer gives 0, not the default: the key is there, but its value
    // does not convert.
    QTest::newRow("int from bad string") << "int" << QByteArray(R"({"k":"12abc"})") << QVariant(0);
    QTest::newRow("int from 2.5") << "int" << QByteArray(R"({"k":2.5})") << QVariant(0);
    // 3000000000 is above the int maximum of 2147483647, and the expected result is 0 rather than
    // a wrapped number.
    QTest::newRow("int too large") << "int" << QByteArray(R"({"k":3000000000})") << QVariant(0);
    // A boolean, an object and null do not count as numbers, and like a missing key they yield the
    // default 7.
    QTest::newRow("int from bool") << "int" << QByteArray(R"({"k":true})") << QVariant(7);
    QTest::newRow("int from object") << "int" << QByteArray(R"({"k":{}})") << QVariant(7);
    QTest::newRow("int from null") << "int" << QByteArray(R"({"k":null})") << QVariant(7);
    QTest::newRow("int missing") << "int" << QByteArray(R"({"j":1})") << QVariant(7);

    QTest::newRow("longlong from string")
        << "longlong" << QByteArray(R"({"k":"9000000000"})") << QVariant(qint64(9000000000));
    // Unlike getInt, which turns 2.5 into 0, this getter drops the fraction: -2.9 becomes -2.
    QTest::newRow("longlong truncates") << "longlong" << QByteArray(R"({"k":-2.9})") << QVariant(qint64(-2));
    QTest::newRow("longlong out of range") << "longlong" << QByteArray(R"({"k":1e300})") << QVariant(qint64(0));
    QTest::newRow("longlong bad string") << "longlong" << QByteArray(R"({"k":"x"})") << QVariant(qint64(0));
    QTest::newRow("longlong missing") << "longlong" << QByteArray("{}") << QVariant(qint64(7));

    QTest::newRow("double from string") << "double" << QByteArray(R"({"k":"1.25"})") << QVariant(1.25);
    QTest::newRow("double from number") << "double" << QByteArray(R"({"k":2.5})") << QVariant(2.5);
    QTest::newRow("double bad string") << "double" << QByteArray(R"({"k":"abc"})") << QVariant(0.0);
    QTest::newRow("double missing") << "double" << QByteArray("{}") << QVariant(7.5);

    // Numbers wrap modulo 2^32: -1 becomes 4294967295, and 4294967297 becomes 1.
    QTest::newRow("uint -1 wraps") << "uint" << QByteArray(R"({"k":-1})") << QVariant(4294967295u);
    QTest::newRow("uint 2^32+1 wraps") << "uint" << QByteArray(R"({"k":4294967297})") << QVariant(1u);
    QTest::newRow("uint from string") << "uint" << QByteArray(R"({"k":"42"})") << QVariant(42u);
    // Text follows a stricter rule than numbers: a sign, even a plus, or a value of 2^32 gives 0
    // instead of wrapping.
    QTest::newRow("uint signed string") << "uint" << QByteArray(R"({"k":"-1"})") << QVariant(0u);
    QTest::newRow("uint plus string") << "uint" << QByteArray(R"({"k":"+5"})") << QVariant(0u);
    QTest::newRow("uint overflow string") << "uint" << QByteArray(R"({"k":"4294967296"})") << QVariant(0u);
    QTest::newRow("uint missing") << "uint" << QByteArray("{}") << QVariant(0u);

    QTest::newRow("string as is") << "string" << QByteArray(R"({"k":"a\"b"})") << QVariant("a\"b");
    QTest::newRow("string from 5") << "string" << QByteArray(R"({"k":5})") << QVariant("5");
    QTest::newRow("string from 1.5") << "string" << QByteArray(R"({"k":1.5})") << QVariant("1.5");
    QTest::newRow("string from true") << "string" << QByteArray(R"({"k":true})") << QVariant("true");
    // An object comes back as indented JSON with a closing newline, whereas the array in the next
    // row gives an empty string.
    QTest::newRow("string from object") << "string" << QByteArray(R"({"k":{"a":1}})")
                                        << QVariant("{\n    \"a\": 1\n}\n");
    QTest::newRow("string from array") << "string" << QByteArray(R"({"k":[1]})") << QVariant("");
    QTest::newRow("string missing") << "string" << QByteArray("{}") << QVariant("");

    QTest::newRow("object text") << "objectText" << QByteArray(R"({"k":{"b":[1,2]}})")
                                 << QVariant("{\n    \"b\": [\n        1,\n        2\n    ]\n}\n");
    QTest::newRow("object text of number") << "objectText" << QByteArray(R"({"k":3})") << QVariant("3");
    QTest::newRow("list") << "list" << QByteArray(R"({"k":[1,"a"]})") << QVariant(QVariantList {1.0, "a"});
    QTest::newRow("list from object") << "list" << QByteArray(R"({"k":{"a":1}})") << QVariant(QVariantList());
    // A plain number arrives as a double; the type check in typedGetters would reject an int 3.
    QTest::newRow("variant number") << "variant" << QByteArray(R"({"k":3})") << QVariant(3.0);
    QTest::newRow("variant missing") << "variant" << QByteArray("{}") << QVariant();

    // A missing key gives the first day of year 1, while unreadable text gives an invalid
    // QDateTime, so the two cases stay distinct.
    const QDateTime origin(QDate(1, 1, 1), QTime(0, 0));
    QTest::newRow("datetime from text") << "datetime" << QByteArray(R"({"k":"2024-03-05 14:30"})")
                                        << QVariant(QDateTime(QDate(2024, 3, 5), QTime(14, 30)));
    QTest::newRow("datetime bad text") << "datetime" << QByteArray(R"({"k":"2024/03/05"})") << QVariant(QDateTime());
    // A number is read as seconds since the epoch, so 86400 is one day after it; the 1.5 of the
    // next row is not whole and counts as 0.
    QTest::newRow("datetime from seconds")
        << "datetime" << QByteArray(R"({"k":86400})") << QVariant(QDateTime::fromSecsSinceEpoch(86400));
    QTest::newRow("datetime fraction is 0")
        << "datetime" << QByteArray(R"({"k":1.5})") << QVariant(QDateTime::fromSecsSinceEpoch(0));
    QTest::newRow("datetime missing") << "datetime" << QByteArray("{}") << QVariant(origin);
}

void TestJsonHelpers::typedGetters()
{
    QFETCH(QString, getter);
    QFETCH(QByteArray, json);
    QFETCH(QVariant, expected);

    const QVariant actual = readWith(getter, json);
    // Types are compared separately because QVariant equality may convert: in Qt 5 an int 12
    // equals the string "12".
    QCOMPARE(actual.userType(), expected.userType());
    QCOMPARE(actual, expected);
}

void TestJsonHelpers::gettersTakeTheValueOut()
{
    JsonReader reader(R"({"a":"x","b":5,"c":true})");
    QVERIFY(reader.contains("a"));
    QCOMPARE(reader.getString("a"), QString("x"));
    // The first read removed the key, so the same call now returns an empty string.
    QCOMPARE(reader.getString("a"), QString());
    QVERIFY(!reader.contains("a"));
    QCOMPARE(reader.getInt("b", 9), 5);
    QCOMPARE(reader.getInt("b", 9), 9);

    // Just c is left by now, and its boolean appears in the hash as text.
    const QHash<QString, QString> rest = reader.toStringHash();
    QCOMPARE(rest, (QHash<QString, QString> {{"c", "true"}}));
    // Reading the hash leaves the object as it was.
    QVERIFY(reader.contains("c"));
}

void TestJsonHelpers::invalidJsonGivesDefaults()
{
    // Registered ahead of the code that logs; QtTest fails the test if the expected message never
    // comes.
    QTest::ignoreMessage(QtDebugMsg, R"(parse json erro: "{not json")");
    JsonReader broken("{not json");
    QVERIFY(!broken.contains("not"));
    QCOMPARE(broken.getInt("a", 4), 4);
    QCOMPARE(broken.getString("a"), QString());
    QVERIFY(broken.toStringHash().isEmpty());

    // An array is valid JSON but no object: empty, and nothing logged.
    JsonReader array(R"([{"a":1}])");
    QCOMPARE(array.getInt("a", 4), 4);
}

void TestJsonHelpers::writerOrdersKeysAndReplaces()
{
    JsonWriter writer;
    QCOMPARE(writer.toJsonString(), QString("{}"));

    writer.insertString("b", "x");
    writer.insertInt("a", 1);
    writer.insertBool("c", false);
    writer.insertMap("d", QVariantMap {{"z", 1}, {"y", "é"}});
    // Keys come out sorted, in the nested map too, whatever the order of insertion.
    QCOMPARE(writer.toJsonString(), QString(R"({"a":1,"b":"x","c":false,"d":{"y":"é","z":1}})"));

    // Inserting under b again replaces the string with a number, so the key still appears once.
    writer.insertInt("b", 2);
    QCOMPARE(writer.toJsonString(), QString(R"({"a":1,"b":2,"c":false,"d":{"y":"é","z":1}})"));

    writer.clear();
    QCOMPARE(writer.toJsonString(), QString("{}"));
}

void TestJsonHelpers::messageTextForm()
{
    LocalSocketMessage message;
    QCOMPARE(message.toString(), QString(R"({"data":"","index":0,"needAck":0})"));
    message.index = 1;
    message.needAck = 1;
    message.data = "abc";
    QCOMPARE(message.toString(), QString(R"({"data":"abc","index":1,"needAck":1})"));
    // The value holds one backslash, written twice for C++; the raw string below shows the two
    // that JSON needs.
    message.data = "say \"hi\" \\ bye";
    QCOMPARE(message.toString(), QString(R"({"data":"say \"hi\" \\ bye","index":1,"needAck":1})"));
}

void TestJsonHelpers::messageRoundTrips_data()
{
    QTest::addColumn<QString>("data");
    QTest::newRow("quote and backslash") << QString("a\"b\\c");
    QTest::newRow("non-ASCII") << QString("Grüße, 你好 😀");
    // JSON inside data has to travel as a plain string, with its own quotes and backslashes
    // escaped once more.
    QTest::newRow("nested JSON") << QString(R"({"cmd":"start","path":"C:\\x"})");
    // The zero is added as a QChar because a plain literal would be cut off there; the comparison
    // fails if the text after it is lost.
    QTest::newRow("control characters") << QString("line\nnext\ttab") + QChar(0) + "after zero";
}

void TestJsonHelpers::messageRoundTrips()
{
    QFETCH(QString, data);
    LocalSocketMessage message;
    message.index = -5;
    message.needAck = 1;
    message.data = data;
    const LocalSocketMessage back = LocalSocketMessage::fromString(message.toString());
    QCOMPARE(back.index, -5);
    QCOMPARE(back.needAck, 1);
    QCOMPARE(back.data, data);
}

void TestJsonHelpers::messageFromLooseText()
{
    // Here index arrives as text and data is absent: the first converts to 7, the second stays
    // empty.
    const LocalSocketMessage numericString = LocalSocketMessage::fromString(R"({"index":"7","needAck":1})");
    QCOMPARE(numericString.index, 7);
    QCOMPARE(numericString.needAck, 1);
    QCOMPARE(numericString.data, QString());

    // Empty text is not valid JSON either, so it is logged and each field keeps its default.
    QTest::ignoreMessage(QtDebugMsg, R"(parse json erro: "")");
    const LocalSocketMessage empty = LocalSocketMessage::fromString(QString());
    QCOMPARE(empty.index, 0);
    QCOMPARE(empty.needAck, 0);
    QCOMPARE(empty.data, QString());
}

// Starts a core application without a GUI, so the tests need no display.
QTEST_GUILESS_MAIN(TestJsonHelpers)
#include "tst_jsonhelpers.moc"
