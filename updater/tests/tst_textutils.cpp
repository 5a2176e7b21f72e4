/*
 * Checks the utility helpers for text, URLs, dates and times. The table-driven tests take rows of
 * input and expected result from a data slot and run once for each row. The others call the
 * helpers directly and, where the output depends on the clock, compare relations such as a
 * difference, a counter step or elapsed time. The class has no fields, so a test passes nothing on
 * to the next through it.
 */
#include "utility/textutils.h"

#include <QFont>
#include <QTimer>
#include <QtTest>

// Qt Test pairs a test with its rows by the suffix _data, and QFETCH looks a column up by name and
// type. A mismatch shows only at run time, not when compiling.
class TestTextUtils : public QObject
{
    Q_OBJECT
private slots:
    void escaping_data();
    void escaping();
    void encodings_data();
    void encodings();
    void repeatedUrlParam_data();
    void repeatedUrlParam();
    void commandJsonAsIs();
    void httpDate_data();
    void httpDate();
    void times();
    void processEventsFor();
};

void TestTextUtils::escaping_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");
    // Only the angle brackets and the ampersand are replaced; both kinds of quote stay.
    QTest::newRow("xml") << "xml"
                         << "a<b>&\"'"
                         << "a&lt;b&gt;&amp;\"'";
    QTest::newRow("xml entity escaped again") << "xml"
                                              << "&amp;"
                                              << "&amp;amp;";
    // A line feed becomes five spaces, a backslash is doubled and a tab is dropped, while a
    // carriage return stays.
    QTest::newRow("flatten") << "flatten"
                             << "a\nb\\c\td\r"
                             << "a     b\\\\cd\r";
    // A real line feed becomes a backslash followed by that same line feed, not the two characters
    // \n.
    QTest::newRow("special chars") << "special"
                                   << "a\r\n'\"\\b"
                                   << "a\\\r\\\n\\'\\\"\\\\b";
    QTest::newRow("json") << "json" << QString("\b\t\n\f\r\"/\\") + QChar(1) + "你"
                          << QString("\\b\\t\\n\\f\\r\\\"\\/\\\\") + QChar(1) + "你";
}

void TestTextUtils::escaping()
{
    QFETCH(QString, rule);
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    // Two helpers change their argument in place, the other two return a new string. A rule that
    // matches none of the names below is tested as JSON.
    QString result = text;
    if (rule == "xml")
        utility::escapeXml(result);
    else if (rule == "flatten")
        utility::flattenText(result);
    else if (rule == "special")
        result = utility::escapeSpecialChars(text);
    else
        result = utility::escapeJsonString(text);
    QCOMPARE(result, escaped);
}

void TestTextUtils::encodings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("base64");
    QTest::addColumn<QString>("md5");
    QTest::addColumn<QString>("percent");
    QTest::newRow("ascii") << "abc"
                           << "YWJj"
                           << "900150983cd24fb0d6963f7d28e17f72"
                           << "abc";
    QTest::newRow("chinese") << "你好"
                             << "5L2g5aW9"
                             << "7eca689f0d3389d9dea66ae112e5cfd7"
                             << "%E4%BD%A0%E5%A5%BD";
    // In UTF-8 this is 10 bytes, as é takes two, hence 16 Base64 characters with two of padding.
    // The empty md5 means that only the length of the digest is checked.
    QTest::newRow("reserved") << "a b&c=d/é"
                              << "YSBiJmM9ZC/DqQ=="
                              << ""
                              << "a%20b%26c%3Dd%2F%C3%A9";
}

void TestTextUtils::encodings()
{
    QFETCH(QString, text);
    QFETCH(QString, base64);
    QFETCH(QString, md5);
    QFETCH(QString, percent);
    QCOMPARE(utility::toBase64(text), base64);
    QCOMPARE(utility::fromBase64(base64), text);
    if (!md5.isEmpty())
        QCOMPARE(utility::md5Hex(text), md5);
    QCOMPARE(utility::md5Hex(text).size(), 32);
    QCOMPARE(utility::urlEncode(text), percent);
    QCOMPARE(utility::urlDecode(percent), text);
    // Null stays null here; the comparison after it cannot tell null from empty.
    QVERIFY(utility::toBase64(QString()).isNull());
    QCOMPARE(utility::fromBase64(QString("")), QString(""));
}

void TestTextUtils::repeatedUrlParam_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("repeated");
    QTest::newRow("one-letter names passed over") << "https://h/p?a=1&b=2&b=3" << false;
    QTest::newRow("a longer name repeated") << "https://h/p?a=1&bb=2&bb=3" << true;
    QTest::newRow("the first name is unseen") << "https://h/p?aa=1&aa=2" << false;
    QTest::newRow("no =") << "https://h/p?aa&aa" << false;
    QTest::newRow("different names") << "https://h/p?a=1&bb=2&cc=3" << false;
}

void TestTextUtils::repeatedUrlParam()
{
    QFETCH(QString, url);
    QFETCH(bool, repeated);
    // Must come before the call, and fails the test if the message never arrives. It names bb, so
    // a new repeated row has to repeat bb as well.
    if (repeated)
        QTest::ignoreMessage(QtDebugMsg, qPrintable("error:repeat url param:bb," + url));
    QCOMPARE(utility::hasRepeatedUrlParam(url), repeated);
}

void TestTextUtils::commandJsonAsIs()
{
    // The command goes in raw, while the name and the version are put in quotes.
    QCOMPARE(utility::commandJson("board", "{\"a\":1}", "2"),
             QStringLiteral("{\"api\":\"board\", \"command\": {\"a\":1}, \"version\": \"2\"}"));
    // One pass: a value holding "%2" is not filled in again.
    QCOMPARE(utility::commandJson("%2", "x", "%1"),
             QStringLiteral("{\"api\":\"%2\", \"command\": x, \"version\": \"%1\"}"));
    // The 3 counts significant digits; three decimals would give 3.142.
    QCOMPARE(utility::numberText(3.14159, 3), QStringLiteral("3.14"));
    QVERIFY(utility::textWidth(QFont(), "wide text") > utility::textWidth(QFont(), "w"));
}

void TestTextUtils::httpDate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("gmt") << "Thu, 12 Dec 2019 08:00:00 GMT" << true;
    QTest::newRow("capitalised month") << "Thu, 12 DEC 2019 08:00:00 GMT" << false;
    QTest::newRow("too few parts") << "12 Dec 2019" << false;
    QTest::newRow("empty") << "" << false;
}

void TestTextUtils::httpDate()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const QDateTime parsed = utility::parseHttpDate(text);
    QCOMPARE(parsed.isValid(), valid);
    // The moment is fixed, so a further valid row must name the same one.
    if (valid)
        QCOMPARE(parsed.toUTC(), QDateTime(QDate(2019, 12, 12), QTime(8, 0), Qt::UTC));
    QCOMPARE(utility::monthNumber("Dec"), QStringLiteral("12"));
    QCOMPARE(utility::monthNumber("Jan"), QStringLiteral("01"));
    // Month names are case-sensitive, and an unknown one gives empty text.
    QVERIFY(utility::monthNumber("jan").isEmpty());
}

void TestTextUtils::times()
{
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(1700000000000);
    QCOMPARE(utility::msecsBetween(from, from.addMSecs(1500)), 1500);
    QCOMPARE(utility::msecsBetween(from.addMSecs(1500), from), -1500);
    // Two names within one millisecond still differ.
    const QString first = utility::uniqueTimeName();
    const QString second = utility::uniqueTimeName();
    QVERIFY(first != second);
    // The part after the underscore is a counter, so no other name may be requested between the
    // two calls.
    QCOMPARE(second.section('_', 1).toInt(), first.section('_', 1).toInt() + 1);
    QCOMPARE(utility::currentTimeStamp().size(), 14);
    QVERIFY(qAbs(utility::currentMSecsText().toLongLong() - QDateTime::currentMSecsSinceEpoch()) < 10000);
}

void TestTextUtils::processEventsFor()
{
    bool ran = false;
    // Due at once, but it fires only when events are processed: ran still being false shows that 0
    // and -1 return without processing them.
    QTimer::singleShot(0, [&ran] { ran = true; });
    utility::processEventsFor(0);
    utility::processEventsFor(-1);
    QVERIFY(!ran);
    QElapsedTimer clock;
    clock.start();
    utility::processEventsFor(50);
    QVERIFY(ran);
    QVERIFY(clock.elapsed() >= 50);
}

// Measuring text in a font needs a GUI application object, which the guiless main does not create.
QTEST_MAIN(TestTextUtils)
#include "tst_textutils.moc"
