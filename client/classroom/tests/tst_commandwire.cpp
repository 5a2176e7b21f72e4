/*
 * Pins down the text form of classroom commands and the way long texts travel in pieces. On the
 * sending side a command is written as text, commands are joined into a batch, and a batch too
 * long for one message is cut into numbered pieces. On the receiving side a reassembler collects
 * pieces until the batch is whole, and the batch is then parsed back into commands. The time is
 * handed to the reassembler with each message, so expiry is tested without waiting.
 */
#include "commandreassembler.h"
#include "commandwire.h"

#include <QtTest>

namespace {

// A batch text of exactly n characters: one command with a filler payload.
QString commandOfLength(int n)
{
    // The head "16,7|-^-|" has 9 characters, so a length of 6000 gets 5991 digits of payload. The
    // digits are added one at a time, so the loop stops exactly at n, and they cannot form a
    // marker. An n below 9 would still return the whole head.
    const QString head = CommandWire::commandText(16, 7, QString());
    QString payload;
    for (int i = 0; payload.size() < n - head.size(); ++i)
        payload += QString::number(i % 10);
    return head + payload;
}

// One incoming message with its sender, as a row of the reassembly table lists them.
struct Message
{
    quint32 uid;
    QString text;
};

} // namespace

// Lets the list be stored in a QVariant, which a test data column needs. It has to stand at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<Message>)

class TestCommandWire : public QObject
{
    Q_OBJECT
private slots:
    void commandAndBatchText();
    void chunking_data();
    void chunking();
    void cutKeepsCharactersWhole();
    void parseCommand_data();
    void parseCommand();
    void reassembly_data();
    void reassembly();
    void unfinishedMessagesExpire();
    void heldTextIsBounded();
};

void TestCommandWire::commandAndBatchText()
{
    // The marker is written even when the payload is empty; without it the text would not parse as
    // a command.
    QCOMPARE(CommandWire::commandText(48, 17, QString()), QString("48,17|-^-|"));
    QCOMPARE(CommandWire::commandText(-1, 2, "a,b"), QString("-1,2|-^-|a,b"));
    // A batch of one has no separator and equals the command itself.
    QCOMPARE(CommandWire::batchText({"16,1|-^-|a"}), QString("16,1|-^-|a"));
    QCOMPARE(CommandWire::batchText({"16,1|-^-|a", "16,2|-^-|b"}), QString("16,1|-^-|a|+^+|16,2|-^-|b"));
}

void TestCommandWire::chunking_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("messages");
    // The rows sit on both sides of each cut: 6000 characters fit in one message, while 6001 leave
    // a single character for the second. Likewise 12001 makes pieces of 6000, 6000 and 1.
    QTest::newRow("6000 whole") << 6000 << 1;
    QTest::newRow("6001 in two") << 6001 << 2;
    QTest::newRow("12000 in two") << 12000 << 2;
    QTest::newRow("12001 in three") << 12001 << 3;
}

void TestCommandWire::chunking()
{
    QFETCH(int, length);
    QFETCH(int, messages);
    const QString batch = commandOfLength(length);
    QCOMPARE(batch.size(), length);
    const QStringList texts = CommandWire::messageTexts(batch, 77);
    QCOMPARE(texts.size(), messages);
    // A batch that fits is sent as it is, without a piece header.
    if (messages == 1) {
        QCOMPARE(texts.first(), batch);
        return;
    }
    QString joined;
    for (int i = 0; i < messages; ++i) {
        // The header carries the message counter, the index from 0 and the number of pieces. The
        // second of three pieces starts with "2,1,77,1,3|~^~|".
        const QString header = QStringLiteral("2,1,77,%1,%2|~^~|").arg(i).arg(messages);
        QVERIFY2(texts[i].startsWith(header), qPrintable(texts[i].left(30)));
        const QString piece = texts[i].mid(header.size());
        // The header does not count towards the length of a piece. For 12001 characters the last
        // piece has 12001 - 2 * 6000 = 1.
        QCOMPARE(piece.size(), i + 1 < messages ? CommandWire::kChunkChars : length - i * CommandWire::kChunkChars);
        joined += piece;
    }
    QCOMPARE(joined, batch);
}

void TestCommandWire::cutKeepsCharactersWhole()
{
    // A character outside the basic plane across the first cut.
    QString batch = commandOfLength(CommandWire::kChunkChars - 1) + QString::fromUtf8("\xF0\x9F\x98\x80") + "tail";
    // Makes sure the setup is right: the two halves of the character sit at 5999 and 6000, so a
    // cut at exactly 6000 would part them.
    QVERIFY(batch.at(CommandWire::kChunkChars - 1).isHighSurrogate());
    const QStringList texts = CommandWire::messageTexts(batch, 3);
    QCOMPARE(texts.size(), 2);
    CommandReassembler reassembler {CommandReassembler::Limits()};
    // Each message travels as its own UTF-8 text.
    QVERIFY(reassembler.receive(1, QString::fromUtf8(texts[1].toUtf8()), 0).isNull());
    // A lone surrogate does not survive UTF-8, so the batch can only come back equal if the cut
    // kept both halves in one piece. The second piece went in first and had to wait.
    QCOMPARE(reassembler.receive(1, QString::fromUtf8(texts[0].toUtf8()), 0), batch);
}

void TestCommandWire::parseCommand_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<uint>("module");
    QTest::addColumn<uint>("action");
    QTest::addColumn<QString>("payload");
    QTest::newRow("plain") << "16,1|-^-|{\"x\":1}" << true << 16u << 1u << "{\"x\":1}";
    QTest::newRow("empty payload") << "48,17|-^-|" << true << 48u << 17u << "";
    QTest::newRow("unknown module") << "99,1|-^-|x" << true << 99u << 1u << "x";
    // Only the text between the first and second marker is the payload; "b" is dropped.
    QTest::newRow("marker in payload cuts it") << "16,7|-^-|a|-^-|b" << true << 16u << 7u << "a";
    QTest::newRow("further head fields ignored") << "32,24,9|-^-|p" << true << 32u << 24u << "p";
    // A number that cannot be read becomes 0 and the command stays valid. The same goes for -1 in
    // the next row, as the codes are unsigned.
    QTest::newRow("module not a number") << "x,1|-^-|p" << true << 0u << 1u << "p";
    QTest::newRow("negative action") << "16,-1|-^-|p" << true << 16u << 0u << "p";
    // The values in the invalid rows are only fillers, since the test stops before comparing them.
    QTest::newRow("no marker") << "16,1" << false << 0u << 0u << "";
    QTest::newRow("no comma") << "16|-^-|p" << false << 0u << 0u << "";
    QTest::newRow("empty") << "" << false << 0u << 0u << "";
}

void TestCommandWire::parseCommand()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    CommandWire::Command command;
    QCOMPARE(CommandWire::parseCommand(text, &command), valid);
    if (!valid)
        return;
    QFETCH(uint, module);
    QFETCH(uint, action);
    QFETCH(QString, payload);
    QCOMPARE(command.moduleCode, module);
    QCOMPARE(command.actionCode, action);
    QCOMPARE(command.payload, payload);
}

void TestCommandWire::reassembly_data()
{
    QTest::addColumn<QList<Message>>("messages");
    QTest::addColumn<QStringList>("commands");
    const QString a = "16,1|-^-|aaaa";
    const QString b = "16,2|-^-|bbbb";
    // Writes the same header as the sending side, but with free numbers, so that rows can also
    // hold headers that do not fit together.
    const auto chunk = [](int counter, int index, int count, const QString &piece) {
        return QStringLiteral("2,1,%1,%2,%3|~^~|").arg(counter).arg(index).arg(count) + piece;
    };
    // "aaaa|+^+|16,2|-^-|bbbb" cut into three pieces.
    const QString batch = CommandWire::batchText({a, b});
    // The first cut falls inside the command marker and the second inside the batch separator: the
    // pieces are "16,1|-^-", "|aaaa|+^" and the rest. Neither marker can be found until the pieces
    // are joined.
    const QString p0 = batch.left(8), p1 = batch.mid(8, 8), p2 = batch.mid(16);

    QTest::newRow("plain") << QList<Message> {{7, a}} << QStringList {a};
    QTest::newRow("batch split in order") << QList<Message> {{7, batch}} << QStringList {a, b};
    QTest::newRow("pieces in order") << QList<Message> {{7, chunk(5, 0, 3, p0)},
                                                        {7, chunk(5, 1, 3, p1)},
                                                        {7, chunk(5, 2, 3, p2)}}
                                     << QStringList {a, b};
    QTest::newRow("pieces reversed") << QList<Message> {{7, chunk(5, 2, 3, p2)},
                                                        {7, chunk(5, 1, 3, p1)},
                                                        {7, chunk(5, 0, 3, p0)}}
                                     << QStringList {a, b};
    QTest::newRow("first piece alone waits") << QList<Message> {{7, chunk(5, 0, 3, p0)}} << QStringList {};
    // Three messages came in for a count of three, yet index 2 is missing. Completeness goes by
    // distinct indexes, not by arrivals.
    QTest::newRow("a piece twice waits for the missing one")
        << QList<Message> {{7, chunk(5, 0, 3, p0)}, {7, chunk(5, 0, 3, p0)}, {7, chunk(5, 1, 3, p1)}} << QStringList {};
    // The first text for an index stays, and the later "XXXXXXXX" is ignored.
    QTest::newRow("a piece twice, then the rest") << QList<Message> {{7, chunk(5, 1, 3, p1)},
                                                                     {7, chunk(5, 1, 3, "XXXXXXXX")},
                                                                     {7, chunk(5, 0, 3, p0)},
                                                                     {7, chunk(5, 2, 3, p2)}}
                                                  << QStringList {a, b};
    // Pieces are kept by sender and counter together. Sender 8 completes first, so its command
    // comes out first.
    QTest::newRow("same counter from two senders") << QList<Message> {{7, chunk(5, 0, 2, "16,1|-^-|")},
                                                                      {8, chunk(5, 0, 2, "16,9|-^-|")},
                                                                      {8, chunk(5, 1, 2, "eight")},
                                                                      {7, chunk(5, 1, 2, "seven")}}
                                                   << QStringList {"16,9|-^-|eight", "16,1|-^-|seven"};
    QTest::newRow("count of one") << QList<Message> {{7, chunk(5, 0, 1, a)}} << QStringList {a};
    // The piece that claims a count of three is dropped without harming the message already begun,
    // which "y" then completes.
    QTest::newRow("count disagrees with the first piece")
        << QList<Message> {{7, chunk(5, 0, 2, "16,1|-^-|")}, {7, chunk(5, 1, 3, "x")}, {7, chunk(5, 1, 2, "y")}}
        << QStringList {"16,1|-^-|y"};
    // A header needs exactly five fields, so this row and the next are refused although the rest
    // would make a whole message.
    QTest::newRow("four header fields") << QList<Message> {{7, "2,5,0,1|~^~|" + a}} << QStringList {};
    QTest::newRow("six header fields") << QList<Message> {{7, "2,1,5,0,1,1|~^~|" + a}} << QStringList {};
    QTest::newRow("count 0") << QList<Message> {{7, chunk(5, 0, 0, a)}} << QStringList {};
    QTest::newRow("count over the limit") << QList<Message> {{7, chunk(5, 0, 1025, a)}} << QStringList {};
    // Indexes start at 0, so a count of one allows only index 0.
    QTest::newRow("index past the count") << QList<Message> {{7, chunk(5, 1, 1, a)}} << QStringList {};
    QTest::newRow("negative index") << QList<Message> {{7, chunk(5, -1, 2, a)}} << QStringList {};
    QTest::newRow("index not a number") << QList<Message> {{7, "2,1,5,x,1|~^~|" + a}} << QStringList {};
    // 13 characters of command and 6000 of filler make 6013, over the length of a cut. With a
    // count of one it would otherwise be complete at once.
    QTest::newRow("piece longer than a cut")
        << QList<Message> {{7, chunk(5, 0, 1, a + QString(6000, 'z'))}} << QStringList {};
}

void TestCommandWire::reassembly()
{
    QFETCH(QList<Message>, messages);
    QFETCH(QStringList, commands);
    CommandReassembler reassembler {CommandReassembler::Limits()};
    QStringList received;
    for (const Message &message : messages) {
        int invalid = 0;
        // A waiting or refused message gives a text without commands, so it adds nothing to the
        // list. The time stays 0, which keeps expiry out of this test.
        for (const auto &command : CommandWire::parseBatch(reassembler.receive(message.uid, message.text, 0), &invalid))
            received << CommandWire::commandText(int(command.moduleCode), int(command.actionCode), command.payload);
    }
    QCOMPARE(received, commands);
}

void TestCommandWire::unfinishedMessagesExpire()
{
    CommandReassembler::Limits limits;
    limits.expiryMs = 1000;
    CommandReassembler reassembler(limits);
    QVERIFY(reassembler.receive(7, "2,1,5,0,2|~^~|16,1|-^-|", 0).isNull());
    QVERIFY(reassembler.receive(7, "2,1,6,0,2|~^~|16,2|-^-|", 600).isNull());
    QCOMPARE(reassembler.heldMessages(), 2);
    // Message 5 went quiet for more than a second; message 6 did not.
    QVERIFY(reassembler.receive(7, "2,1,5,1,2|~^~|late", 1001).isNull());
    // Message 6 has been quiet for 900 ms, from 600 to 1500, and is still within its 1000.
    QCOMPARE(reassembler.receive(7, "2,1,6,1,2|~^~|ok", 1500), QString("16,2|-^-|ok"));
    QCOMPARE(reassembler.heldMessages(), 1); // the late piece of 5 began anew
    // Both counts have to fall to zero, or forgotten text would go on using up the limit on held
    // characters.
    reassembler.forgetSender(7);
    QCOMPARE(reassembler.heldMessages(), 0);
    QCOMPARE(reassembler.heldChars(), 0);
}

void TestCommandWire::heldTextIsBounded()
{
    CommandReassembler::Limits limits;
    limits.maxMessages = 4;
    // The character limit is the one reached first here: a fourth full piece would make 24000
    // characters against 18000 allowed.
    limits.maxHeldChars = 3 * CommandWire::kChunkChars;
    CommandReassembler reassembler(limits);
    const QString piece(CommandWire::kChunkChars, 'p');
    for (quint32 counter = 1; counter <= 50; ++counter) {
        // Each message brings only the first of three pieces, so none completes and older ones
        // must give way. The counter doubles as the time.
        reassembler.receive(9, QStringLiteral("2,1,%1,0,3|~^~|").arg(counter) + piece, counter);
        QVERIFY(reassembler.heldMessages() <= 4);
        QVERIFY(reassembler.heldChars() <= limits.maxHeldChars);
    }
    // The newest message is still there and completes.
    reassembler.receive(9, "2,1,50,1,3|~^~|" + piece, 60);
    // The last piece is empty and still counts, so the finished text has 6000 + 6000 + 0
    // characters.
    const QString done = reassembler.receive(9, "2,1,50,2,3|~^~|", 61);
    QCOMPARE(done.size(), 2 * CommandWire::kChunkChars);
}

QTEST_GUILESS_MAIN(TestCommandWire)
#include "tst_commandwire.moc"
