/*
 * Holds hand-written JSON writing and reading to the reference results: channelMessage and sent
 * must give the same text as RelayMessage::make, and the flat reader must agree with
 * QJsonDocument. Each _data function fills a table of inputs, and Qt Test runs the function of the
 * same name once per row. The rows gather at the borders where a shortcut could differ, such as
 * escapes, surrogates, large numbers and malformed messages. The last test moves one character
 * through texts of many lengths and checks writing and reading together.
 */
#include "flatjsoncheck.h"
#include "relaymessage.h"

#include <QtTest>

#include <initializer_list>

namespace {

// Takes raw UTF-16 code units, so that a lone surrogate or a non-character enters the text
// unchanged. QString::fromUtf8 could not build a lone surrogate: it replaces such bytes with
// U+FFFD.
QString units(std::initializer_list<ushort> codes)
{
    QString text;
    for (const ushort code : codes)
        text.append(QChar(code));
    return text;
}

} // namespace

// The texts the signalling relay writes for every command without a
// QJsonObject must be the very texts QJsonDocument writes, which the clients
// were built against.
class TestRelayMessage : public QObject
{
    Q_OBJECT
private slots:
    void channelMessageIsWhatJsonDocumentWrites_data();
    void channelMessageIsWhatJsonDocumentWrites();
    void sentIsWhatJsonDocumentWrites_data();
    void sentIsWhatJsonDocumentWrites();
    void flatReadIsWhatJsonDocumentReads_data();
    void flatReadIsWhatJsonDocumentReads();
    void everyPlaceOfACharacterIsReadAndWrittenAsJsonDocumentDoes_data();
    void everyPlaceOfACharacterIsReadAndWrittenAsJsonDocumentDoes();
};

void TestRelayMessage::channelMessageIsWhatJsonDocumentWrites_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint32>("uid");
    // Together these two units encode U+1F600; either one without the other is not a character.
    const ushort high = 0xd83d;
    const ushort low = 0xde00;
    QTest::newRow("command") << QStringLiteral("16|1|{\"x\":1}") << quint32(10001);
    QTest::newRow("empty, uid 0") << QString() << quint32(0);
    // 4294967295 is 2^32 - 1. Written through a signed 32-bit integer it would come out as -1.
    QTest::newRow("largest uid") << QStringLiteral("a") << quint32(4294967295u);
    QTest::newRow("quote, backslash, slash") << QStringLiteral("\"a\\b/c\"") << quint32(1);
    QTest::newRow("named controls") << QStringLiteral("\b\f\n\r\t") << quint32(1);
    QTest::newRow("other controls and DEL") << QString::fromLatin1("\x01\x1f\x7f", 3) << quint32(1);
    // A text of one character, U+0000, unlike the empty text above. Code that stops at a
    // terminator would lose it.
    QTest::newRow("nul") << QString(QChar(0)) << quint32(1);
    QTest::newRow("Latin-1, CJK, line separator")
        << QString::fromUtf8("caf\xc3\xa9 \xe6\x9d\xbf \xe2\x80\xa8 \xc2\xa0") << quint32(1);
    QTest::newRow("non-characters") << units({0xfffe, 0xffff, 0xfdd0}) << quint32(1);
    QTest::newRow("surrogate pair") << units({'a', high, low, 'b'}) << quint32(1);
    QTest::newRow("high surrogate at the end") << units({'a', high}) << quint32(1);
    QTest::newRow("high surrogate before a letter") << units({high, 'b'}) << quint32(1);
    // The first high surrogate stands alone and the second pairs with the low one. A writer that
    // takes two units whenever it meets a high surrogate would pair them wrongly.
    QTest::newRow("two high surrogates, then a low") << units({high, high, low}) << quint32(1);
    QTest::newRow("low surrogate alone") << units({'a', low, 'b'}) << quint32(1);
}

void TestRelayMessage::channelMessageIsWhatJsonDocumentWrites()
{
    QFETCH(QString, text);
    QFETCH(quint32, uid);
    // The names carry the same characters as the text.
    const QString channel = QStringLiteral("R1001") + text;
    // The text ends the channel but begins the account, so its last character meets the end of the
    // string in one and an '@' in the other. A high surrogate at the end is thus tried with and
    // without a character after it.
    const QString account = text + QStringLiteral("@orbi.example");
    const QString expected = RelayMessage::make(QStringLiteral("message"),
                                                {{QStringLiteral("channel"), channel},
                                                 {QStringLiteral("account"), account},
                                                 {QStringLiteral("uid"), qint64(uid)},
                                                 {QStringLiteral("text"), text}});
    QCOMPARE(RelayMessage::channelMessage(channel, account, uid, text), expected);
}

void TestRelayMessage::sentIsWhatJsonDocumentWrites_data()
{
    // Ids as a client's request carries them, read as the relay reads them.
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("text") << QByteArray(R"({"id":"12"})");
    // The literal is raw, so the JSON parser decodes the escapes, and the id handed to sent holds
    // a real quote, backslash and newline.
    QTest::newRow("text with escapes") << QByteArray(R"({"id":"a\"\\\n\u0001\ud800"})");
    QTest::newRow("empty text") << QByteArray(R"({"id":""})");
    QTest::newRow("whole number") << QByteArray(R"({"id":12})");
    QTest::newRow("zero") << QByteArray(R"({"id":0})");
    QTest::newRow("negative") << QByteArray(R"({"id":-7})");
    QTest::newRow("large whole number") << QByteArray(R"({"id":100000000000000})");
    // This is 2^53 + 1, the first whole number a double cannot hold. Passed through a double it
    // would become 9007199254740992, so the text shows which type carried it.
    QTest::newRow("past 2^53") << QByteArray(R"({"id":9007199254740993})");
    // One more than the largest qint64, 9223372036854775807, so the value can only be held as a
    // double.
    QTest::newRow("past 2^63") << QByteArray(R"({"id":9223372036854775808})");
    QTest::newRow("whole, written with a fraction") << QByteArray(R"({"id":100000.0})");
    QTest::newRow("exponent") << QByteArray(R"({"id":1e5})");
    QTest::newRow("fraction") << QByteArray(R"({"id":1.5})");
    QTest::newRow("negative zero") << QByteArray(R"({"id":-0})");
    // Exactly -2^63, which fits a qint64 although its positive counterpart does not. Digits cannot
    // be made by negating it in that type.
    QTest::newRow("most negative") << QByteArray(R"({"id":-9223372036854775808})");
}

void TestRelayMessage::sentIsWhatJsonDocumentWrites()
{
    QFETCH(QByteArray, request);
    const QJsonValue id = QJsonDocument::fromJson(request).object().value(QStringLiteral("id"));
    // A request that fails to parse gives an empty object and an undefined id. Stopping here keeps
    // a mistyped row from passing by comparing two texts made from nothing.
    QVERIFY(id.isString() || id.isDouble());
    QCOMPARE(RelayMessage::sent(id), RelayMessage::make(QStringLiteral("sent"), {{QStringLiteral("id"), id}}));
}

void TestRelayMessage::flatReadIsWhatJsonDocumentReads_data()
{
    // Messages as a client sends them, and whether they are read without
    // QJsonDocument; those that are not are left to it whole.
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("readFlat");
    QTest::newRow("command") << QStringLiteral(R"({"op":"send","channel":"R1","id":7,"text":"16|1|ab"})") << true;
    QTest::newRow("spaces everywhere") << QStringLiteral(" \t\r\n{ \"op\" :\n\"join\" , \"channel\":\"R1\" }\n ")
                                       << true;
    QTest::newRow("empty object") << QStringLiteral("{}") << true;
    QTest::newRow("escapes") << QStringLiteral(R"({"t":"a\"\\\/\b\f\n\r\t\u00e9\u00E9\ud83d\ude00\ud800\u0000"})")
                             << true;
    QTest::newRow("CJK and Latin-1") << QString::fromUtf8("{\"t\":\"caf\xc3\xa9 \xe6\x9d\xbf\"}") << true;
    // Fifteen nines stay below 2^53 = 9007199254740992, so the number is exact both as an integer
    // and as a double. The sixteen digits of the next row are past that bound and are left to
    // QJsonDocument.
    QTest::newRow("literals and numbers")
        << QStringLiteral(R"({"a":true,"b":false,"c":null,"d":0,"e":-12,"f":999999999999999,"g":""})") << true;
    QTest::newRow("16 digits") << QStringLiteral(R"({"id":9007199254740993})") << false;
    QTest::newRow("leading zero") << QStringLiteral(R"({"id":012})") << false;
    QTest::newRow("negative zero") << QStringLiteral(R"({"id":-0})") << false;
    QTest::newRow("fraction") << QStringLiteral(R"({"id":1.0})") << false;
    QTest::newRow("exponent") << QStringLiteral(R"({"id":1e5})") << false;
    QTest::newRow("minus alone") << QStringLiteral(R"({"id":-})") << false;
    QTest::newRow("nested object") << QStringLiteral(R"({"op":"send","x":{}})") << false;
    QTest::newRow("array") << QStringLiteral(R"({"op":"send","x":[1]})") << false;
    QTest::newRow("name twice") << QStringLiteral(R"({"op":"join","op":"leave"})") << false;
    QTest::newRow("escaped name") << QStringLiteral(R"({"\u006fp":"join"})") << false;
    QTest::newRow("unknown escape") << QStringLiteral(R"({"t":"\a"})") << false;
    QTest::newRow("short unicode escape") << QStringLiteral(R"({"t":"\u12"})") << false;
    // Not a raw literal: the compiler turns \t into a real tab, which JSON forbids inside a
    // string.
    QTest::newRow("raw control character") << QStringLiteral("{\"t\":\"a\tb\"}") << false;
    QTest::newRow("emoji as it is") << QString::fromUtf8("{\"t\":\"\xf0\x9f\x98\x80\"}") << false;
    QTest::newRow("non-character") << QString::fromUtf8("{\"t\":\"\xef\xbf\xbf\"}") << false;
    QTest::newRow("trailing comma") << QStringLiteral(R"({"op":"join",})") << false;
    QTest::newRow("missing colon") << QStringLiteral(R"({"op" "join"})") << false;
    QTest::newRow("garbage after") << QStringLiteral(R"({"op":"join"}x)") << false;
    QTest::newRow("word run on") << QStringLiteral(R"({"a":truex})") << false;
    QTest::newRow("unclosed text") << QStringLiteral(R"({"op":"jo)") << false;
    QTest::newRow("unclosed object") << QStringLiteral(R"({"op":"join")") << false;
    QTest::newRow("array at the top") << QStringLiteral("[]") << false;
    QTest::newRow("byte order mark") << QChar(0xfeff) + QStringLiteral("{}") << false;
    // Every member is well formed and no name repeats, so the count alone sets this row apart. The
    // seven members of "literals and numbers" are read flat.
    QTest::newRow("nine members") << QStringLiteral(R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9})")
                                  << false;
}

void TestRelayMessage::flatReadIsWhatJsonDocumentReads()
{
    QFETCH(QString, message);
    QFETCH(bool, readFlat);
    bool read = false;
    // Two separate checks: the results must agree for malformed messages too, and the flag must
    // show the expected route. Without the second, a flat reader that declined every message could
    // go unnoticed.
    QVERIFY(flatReadsAsJsonDocument(message, &read));
    QCOMPARE(read, readFlat);
}

void TestRelayMessage::everyPlaceOfACharacterIsReadAndWrittenAsJsonDocumentDoes_data()
{
    // Characters at the edges of those a text carries as they are, and
    // beyond them.
    QTest::addColumn<ushort>("unit");
    QTest::newRow("quote") << ushort('"');
    QTest::newRow("backslash") << ushort('\\');
    // 0x1f is the last character JSON requires to be escaped, and the space after it, 0x20, is the
    // first that may stand as it is. The two rows catch a comparison that is off by one.
    QTest::newRow("last control") << ushort(0x1f);
    QTest::newRow("space") << ushort(' ');
    QTest::newRow("tilde") << ushort('~');
    QTest::newRow("DEL") << ushort(0x7f);
    QTest::newRow("Latin-1") << ushort(0xe9);
    // Only the highest of the 16 bits is set. A signed comparison would take the unit for -32768
    // and so for a control character.
    QTest::newRow("top bit") << ushort(0x8000);
    QTest::newRow("high surrogate alone") << ushort(0xd83d);
}

void TestRelayMessage::everyPlaceOfACharacterIsReadAndWrittenAsJsonDocumentDoes()
{
    // Texts are looked at several characters at a time: the character at
    // every place of texts longer than such a group, and of their ends.
    QFETCH(ushort, unit);
    // Lengths 1 to 40 with every place in each make 820 texts per row. The filler 's' needs no
    // escape, so the unit under test is the only one that can.
    for (int length = 1; length <= 40; ++length) {
        for (int place = 0; place < length; ++place) {
            QString text(length, QLatin1Char('s'));
            text[place] = QChar(unit);
            const QByteArray where = QByteArray::number(place) + " of " + QByteArray::number(length);
            const QString written = RelayMessage::channelMessage(QStringLiteral("R1"), QStringLiteral("a"), 1, text);
            const QString expected = RelayMessage::make(QStringLiteral("message"),
                                                        {{QStringLiteral("channel"), QStringLiteral("R1")},
                                                         {QStringLiteral("account"), QStringLiteral("a")},
                                                         {QStringLiteral("uid"), 1},
                                                         {QStringLiteral("text"), text}});
            QVERIFY2(written == expected, "written: " + where);
            bool readFlat = false;
            // The expected text is read, not the written one, though the two are equal by now.
            // Only agreement counts here; which route read it is not compared.
            QVERIFY2(flatReadsAsJsonDocument(expected, &readFlat), "read: " + where);
        }
    }
}

QTEST_GUILESS_MAIN(TestRelayMessage)
#include "tst_relaymessage.moc"
