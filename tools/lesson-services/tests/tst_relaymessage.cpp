#include "relaymessage.h"

#include <QtTest>

#include <initializer_list>

namespace {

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
};

void TestRelayMessage::channelMessageIsWhatJsonDocumentWrites_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint32>("uid");
    const ushort high = 0xd83d;
    const ushort low = 0xde00;
    QTest::newRow("command") << QStringLiteral("16|1|{\"x\":1}") << quint32(10001);
    QTest::newRow("empty, uid 0") << QString() << quint32(0);
    QTest::newRow("largest uid") << QStringLiteral("a") << quint32(4294967295u);
    QTest::newRow("quote, backslash, slash") << QStringLiteral("\"a\\b/c\"") << quint32(1);
    QTest::newRow("named controls") << QStringLiteral("\b\f\n\r\t") << quint32(1);
    QTest::newRow("other controls and DEL") << QString::fromLatin1("\x01\x1f\x7f", 3) << quint32(1);
    QTest::newRow("nul") << QString(QChar(0)) << quint32(1);
    QTest::newRow("Latin-1, CJK, line separator")
        << QString::fromUtf8("caf\xc3\xa9 \xe6\x9d\xbf \xe2\x80\xa8 \xc2\xa0") << quint32(1);
    QTest::newRow("non-characters") << units({0xfffe, 0xffff, 0xfdd0}) << quint32(1);
    QTest::newRow("surrogate pair") << units({'a', high, low, 'b'}) << quint32(1);
    QTest::newRow("high surrogate at the end") << units({'a', high}) << quint32(1);
    QTest::newRow("high surrogate before a letter") << units({high, 'b'}) << quint32(1);
    QTest::newRow("two high surrogates, then a low") << units({high, high, low}) << quint32(1);
    QTest::newRow("low surrogate alone") << units({'a', low, 'b'}) << quint32(1);
}

void TestRelayMessage::channelMessageIsWhatJsonDocumentWrites()
{
    QFETCH(QString, text);
    QFETCH(quint32, uid);
    // The names carry the same characters as the text.
    const QString channel = QStringLiteral("R1001") + text;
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
    QTest::newRow("text with escapes") << QByteArray(R"({"id":"a\"\\\n\u0001\ud800"})");
    QTest::newRow("empty text") << QByteArray(R"({"id":""})");
    QTest::newRow("whole number") << QByteArray(R"({"id":12})");
    QTest::newRow("zero") << QByteArray(R"({"id":0})");
    QTest::newRow("negative") << QByteArray(R"({"id":-7})");
    QTest::newRow("large whole number") << QByteArray(R"({"id":100000000000000})");
    QTest::newRow("past 2^53") << QByteArray(R"({"id":9007199254740993})");
    QTest::newRow("past 2^63") << QByteArray(R"({"id":9223372036854775808})");
    QTest::newRow("whole, written with a fraction") << QByteArray(R"({"id":100000.0})");
    QTest::newRow("exponent") << QByteArray(R"({"id":1e5})");
    QTest::newRow("fraction") << QByteArray(R"({"id":1.5})");
    QTest::newRow("negative zero") << QByteArray(R"({"id":-0})");
    QTest::newRow("most negative") << QByteArray(R"({"id":-9223372036854775808})");
}

void TestRelayMessage::sentIsWhatJsonDocumentWrites()
{
    QFETCH(QByteArray, request);
    const QJsonValue id = QJsonDocument::fromJson(request).object().value(QStringLiteral("id"));
    QVERIFY(id.isString() || id.isDouble());
    QCOMPARE(RelayMessage::sent(id), RelayMessage::make(QStringLiteral("sent"), {{QStringLiteral("id"), id}}));
}

QTEST_GUILESS_MAIN(TestRelayMessage)
#include "tst_relaymessage.moc"
