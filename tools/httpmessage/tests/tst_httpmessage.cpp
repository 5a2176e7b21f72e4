/*
 * Checks the request reader, the form-data splitter and the reply writer on byte strings in
 * memory, with no socket. Most cases are tables: a _data slot lists the rows, and Qt Test runs the
 * slot of the same name once per row. Valid requests are fed whole and byte by byte, since the
 * result must not depend on how the bytes were cut. Refused ones pin the status to answer with as
 * well as the failure.
 */
#include "formdata.h"
#include "httpreply.h"
#include "httprequestreader.h"

#include <QtTest>

class TestHttpMessage : public QObject
{
    Q_OBJECT
private slots:
    void readsRequests_data();
    void readsRequests();
    void refusesRequests_data();
    void refusesRequests();
    void stopsAtTheAnnouncedBody();
    void readsFormData_data();
    void readsFormData();
    void writesReplies();
};

namespace {
// The reader keeps its final state, so a refusal or completion partway through the pieces still
// shows in the state returned here.
HttpRequestReader::State feedInPieces(HttpRequestReader &reader, const QByteArray &bytes, int piece)
{
    for (int at = 0; at < bytes.size(); at += piece)
        reader.feed(bytes.mid(at, piece));
    return reader.state();
}
} // namespace

void TestHttpMessage::readsRequests_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("method");
    // Qt Test stores a plain string literal streamed into a row as a QString, so this column needs
    // no wrapping while the QByteArray ones do.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("get") << QByteArray("GET /a/b%20c?x=1 HTTP/1.1\r\nHost: h\r\n\r\n") << QByteArray("GET") << "/a/b c"
                         << QByteArray();
    QTest::newRow("post") << QByteArray("POST /p HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello") << QByteArray("POST")
                          << "/p" << QByteArray("hello");
    // Repeating the length is accepted only because both values agree; "two lengths" among the
    // refused rows is the counterpart. The row also covers HTTP/1.0 and a lower-case header name.
    QTest::newRow("length repeated alike")
        << QByteArray("POST /p HTTP/1.0\r\nContent-Length: 2\r\ncontent-length: 2\r\n\r\nhi") << QByteArray("POST")
        << "/p" << QByteArray("hi");
    // The request must be complete with the head alone, without waiting for another feed.
    QTest::newRow("zero length") << QByteArray("POST /p HTTP/1.1\r\nContent-Length: 0\r\n\r\n") << QByteArray("POST")
                                 << "/p" << QByteArray();
}

void TestHttpMessage::readsRequests()
{
    QFETCH(QByteArray, bytes);
    // Whole, and one byte at a time as a slow peer sends it.
    for (const int piece : {bytes.size(), 1}) {
        // A reader takes one request only, so each way of cutting needs a fresh one.
        HttpRequestReader reader;
        QCOMPARE(feedInPieces(reader, bytes, piece), HttpRequestReader::Complete);
        QTEST(reader.request().method, "method");
        QTEST(reader.request().path(), "path");
        QTEST(reader.request().body, "body");
    }
}

void TestHttpMessage::refusesRequests_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");

    // Just the request line: each row adds its headers and the empty line that ends the head.
    const QByteArray post = "POST /p HTTP/1.1\r\n";
    QTest::newRow("negative length") << post + "Content-Length: -1\r\n\r\n" << 400;
    QTest::newRow("signed length") << post + "Content-Length: +5\r\n\r\nhello" << 400;
    QTest::newRow("length with text") << post + "Content-Length: 5x\r\n\r\nhello" << 400;
    QTest::newRow("hex length") << post + "Content-Length: 0x5\r\n\r\nhello" << 400;
    // A list is refused even when its members agree, as the comma is not a digit.
    QTest::newRow("length list") << post + "Content-Length: 5, 5\r\n\r\nhello" << 400;
    QTest::newRow("two lengths") << post + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!" << 400;
    QTest::newRow("empty length") << post + "Content-Length:\r\n\r\n" << 400;
    // Twenty digits: refused for its length, over 18 characters, before it could overflow a
    // qint64. Hence 400 and not 413.
    QTest::newRow("huge length") << post + "Content-Length: 99999999999999999999\r\n\r\n" << 400;
    QTest::newRow("chunked") << post + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n" << 501;
    // One byte over the default limit of 64 * 1024 * 1024 = 67108864. The announcement is enough;
    // no body is sent.
    QTest::newRow("body over limit") << post + "Content-Length: 67108865\r\n\r\n" << 413;
    // 70 * 1024 = 71680 bytes of padding exceed the 65536 allowed for a head. Here the head does
    // end; the next row has no end at all, which takes the reader's other size check.
    QTest::newRow("head over limit") << post + "X-Pad: " + QByteArray(70 * 1024, 'a') + "\r\n\r\n" << 431;
    QTest::newRow("endless head") << post + "X-Pad: " + QByteArray(70 * 1024, 'a') << 431;
    QTest::newRow("no version") << QByteArray("GET /p\r\n\r\n") << 400;
    QTest::newRow("other protocol") << QByteArray("GET /p SPDY/3\r\n\r\n") << 400;
    QTest::newRow("absolute target") << QByteArray("GET http://x/p HTTP/1.1\r\n\r\n") << 400;
    QTest::newRow("space in name") << post + "Content Length: 5\r\n\r\nhello" << 400;
    // The continuation has no colon, so it fails as a header line of its own.
    QTest::newRow("folded line") << post + "X-A: 1\r\n continued\r\n\r\n" << 400;
    // The closing CRLF pair lets the reader find the end of the head, so it is the check of the
    // single lines that must refuse this.
    QTest::newRow("bare line feeds") << QByteArray("GET /p HTTP/1.1\nHost: h\n\r\n\r\n") << 400;
    QTest::newRow("empty head") << QByteArray("\r\n\r\n") << 400;
}

void TestHttpMessage::refusesRequests()
{
    QFETCH(QByteArray, bytes);
    HttpRequestReader reader;
    QCOMPARE(reader.feed(bytes), HttpRequestReader::Failed);
    QTEST(reader.errorStatus(), "status");
    QVERIFY(!reader.errorText().isEmpty());
    // Refused for good: nothing more is read.
    QCOMPARE(reader.feed("GET / HTTP/1.1\r\n\r\n"), HttpRequestReader::Failed);
}

void TestHttpMessage::stopsAtTheAnnouncedBody()
{
    HttpRequestReader reader;
    QCOMPARE(reader.feed("POST /p HTTP/1.1\r\nContent-Length: 4\r\n\r\nab"), HttpRequestReader::NeedMore);
    // Only "cd" is still owed of the four bytes; the second request in the same piece must not
    // leak into the body.
    QCOMPARE(reader.feed("cdGET /next HTTP/1.1\r\n\r\n"), HttpRequestReader::Complete);
    QCOMPARE(reader.request().body, QByteArray("abcd"));
}

void TestHttpMessage::readsFormData_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("parts"); // name=body, "file:" before a file part's file name

    const QByteArray quoted = "multipart/form-data; boundary=\"b_.oOo._X\"";
    // The second part has another header before its disposition, a ';' inside the quoted file
    // name, and a body that holds a near-delimiter, differing in its last letter, between line
    // breaks of its own.
    const QByteArray two = "--b_.oOo._X\r\nContent-Disposition: form-data; name=\"roomId\"\r\n\r\nR1\r\n"
                           "--b_.oOo._X\r\nContent-Type: application/octet-stream\r\n"
                           "Content-Disposition: form-data; name=\"file\"; filename=\"a;b.zip\"\r\n\r\n"
                           "\r\n--b_.oOo._Y\r\n\r\n--b_.oOo._X--\r\n";
    QTest::newRow("text and file") << quoted << two << true
                                   << QStringList {"roomId=R1", "file:a;b.zip=\r\n--b_.oOo._Y\r\n"};
    QTest::newRow("bare boundary") << QByteArray("multipart/form-data; boundary=zz")
                                   << QByteArray("--zz\r\nContent-Disposition: form-data; name=\"e\"\r\n\r\n\r\n--zz--")
                                   << true << QStringList {"e="};
    QTest::newRow("no parts") << quoted << QByteArray("--b_.oOo._X--\r\n") << true << QStringList();
    // Cutting six bytes takes "_X--" and the CRLF, so the second part finds no delimiter after it.
    // The first part was read by then, yet the list must stay empty.
    QTest::newRow("not closed") << quoted << two.left(two.size() - 6) << false << QStringList();
    QTest::newRow("no boundary") << QByteArray("multipart/form-data") << two << false << QStringList();
    // The boundary fits the body, so only the type can cause the refusal.
    QTest::newRow("not form data") << QByteArray("application/json; boundary=\"b_.oOo._X\"") << two << false
                                   << QStringList();
    QTest::newRow("part without disposition")
        << quoted << QByteArray("--b_.oOo._X\r\nX-A: 1\r\n\r\nv\r\n--b_.oOo._X--") << false << QStringList();
    QTest::newRow("junk after delimiter")
        << quoted
        << QByteArray("--b_.oOo._Xjunk\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nv\r\n--b_.oOo._X--")
        << false << QStringList();
}

void TestHttpMessage::readsFormData()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QList<FormPart> parts;
    QTEST(readFormData(contentType, body, &parts), "ok");
    QStringList seen;
    // Folds a part into one string so that a row can list its parts as text; for a file part the
    // field name is left out and not compared.
    for (const FormPart &part : parts)
        seen << QString::fromUtf8((part.isFile ? "file:" + part.fileName : part.name) + '=' + part.body);
    QTEST(seen, "parts");
}

void TestHttpMessage::writesReplies()
{
    // The body {"a":1} has 7 bytes, the Content-Length expected below.
    HttpReply reply = HttpReply::json("{\"a\":1}", 404);
    QCOMPARE(reply.toBytes(),
             QByteArray("HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\n"
                        "Content-Length: 7\r\nConnection: close\r\n\r\n{\"a\":1}"));
}

// Runs on a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestHttpMessage)
#include "tst_httpmessage.moc"
