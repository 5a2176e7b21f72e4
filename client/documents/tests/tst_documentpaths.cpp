/*
 * Table-driven checks of the pure functions in DocumentPaths and DocumentReplies: which file ids
 * are accepted, how a page's address and local folder are built, and what is read from the
 * service's JSON. Qt Test runs a slot once for each row its _data partner adds, and QTEST compares
 * the result with the named column of that row. The address rows depend on initTestCase, which
 * writes the image host into the user settings before the other slots run.
 */
#include "documentpaths.h"
#include "documentreplies.h"
#include "session/apppaths.h"
#include "session/settings.h"
#include "testdatahome.h"

#include <QJsonArray>
#include <QtTest>

class TestDocumentPaths : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void fileIds_data();
    void fileIds();
    void pageUrl_data();
    void pageUrl();
    void pageFilesCountFromOne();
    void convertedPages_data();
    void convertedPages();
    void imageSize_data();
    void imageSize();

private:
    TestDataHome m_home;
};

// Qt Test calls this once, before the other slots. The home is checked first, so that nothing is
// written to the settings when it could not be set up.
void TestDocumentPaths::initTestCase()
{
    QVERIFY(m_home.isValid());
    // The host ends in a slash while the reply's image base in pageUrl_data does not; the expected
    // addresses have a single slash before docImages in both cases.
    writeSetting(userSettingsFile(), "Service", "imageHost", "https://docs.example/doc/");
}

void TestDocumentPaths::fileIds_data()
{
    QTest::addColumn<QString>("fileId");
    QTest::addColumn<bool>("safe");
    QTest::newRow("letters and digits") << "D1001" << true;
    QTest::newRow("dots, dashes and underscores") << "a.b-c_d" << true;
    // Dots are refused as a whole name ("." and ".." below), not as the start of a longer one.
    QTest::newRow("a name that starts with dots") << "..x" << true;
    // This row and the next hold the limit from both sides: kMaxFileIdLength characters pass, one
    // more is refused.
    QTest::newRow("longest") << QString(DocumentPaths::kMaxFileIdLength, 'a') << true;
    QTest::newRow("too long") << QString(DocumentPaths::kMaxFileIdLength + 1, 'a') << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("climbs out") << "../x" << false;
    QTest::newRow("separator") << "a/b" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("blank") << "a b" << false;
    QTest::newRow("not ASCII") << QStringLiteral("文档") << false;
    // Percent-decoding would turn this text into "..", so the percent sign itself has to be
    // refused.
    QTest::newRow("percent") << "%2e%2e" << false;
}

void TestDocumentPaths::fileIds()
{
    QFETCH(QString, fileId);
    QTEST(DocumentPaths::isSafeFileId(fileId), "safe");
}

void TestDocumentPaths::pageUrl_data()
{
    QTest::addColumn<QString>("imageBase");
    QTest::addColumn<QString>("teacherId");
    QTest::addColumn<QString>("url");
    QTest::newRow("the service's own address") << ""
                                               << "teacher01@orbi.example"
                                               << "https://docs.example/doc/docImages/teacher01/D1/2.jpg";
    QTest::newRow("the reply's image base") << "http://cdn.example/x"
                                            << "teacher01@orbi.example"
                                            << "http://cdn.example/x/docImages/teacher01/D1/2.jpg";
    QTest::newRow("owner without an at-sign") << ""
                                              << "T100"
                                              << "https://docs.example/doc/docImages/T100/D1/2.jpg";
    // The text before the at-sign stays one path segment: "/" becomes %2F, the blank %20, "?" %3F
    // and "#" %23. The leading dots may stay, because the slash after them is encoded.
    QTest::newRow("owner text that would change the path")
        << ""
        << "../a/b c?d#@x"
        << "https://docs.example/doc/docImages/..%2Fa%2Fb%20c%3Fd%23/D1/2.jpg";
    // Ordinary percent-encoding leaves dots as they are, so a segment that is just ".." needs its
    // dots encoded as a case of its own.
    QTest::newRow("owner that would walk up") << ""
                                              << "..@x"
                                              << "https://docs.example/doc/docImages/%2E%2E/D1/2.jpg";
}

void TestDocumentPaths::pageUrl()
{
    QFETCH(QString, imageBase);
    QFETCH(QString, teacherId);
    // Index 1 stands for the second page, hence 2.jpg in the expected addresses.
    QTEST(DocumentPaths::pageUrl(imageBase, teacherId, "D1", DocumentPaths::pageFileName(1)), "url");
}

void TestDocumentPaths::pageFilesCountFromOne()
{
    QCOMPARE(DocumentPaths::pageFileName(0), QStringLiteral("1.jpg"));
    // The folder ends in a slash, so a file name can be appended to it directly.
    QCOMPARE(DocumentPaths::pageFolder("D1"), appDataDir() + "/document/D1/images/");
}

void TestDocumentPaths::convertedPages_data()
{
    QTest::addColumn<QByteArray>("imageList");
    QTest::addColumn<int>("converted");
    QTest::newRow("one object per page") << QByteArray(R"([{"1.jpg":"1"},{"2.jpg":"1"},{"3.jpg":"1"}])") << 3;
    QTest::newRow("several pages in one object") << QByteArray(R"([{"1.jpg":"1","2.jpg":"1"}])") << 2;
    // The JSON number 1 in 2.jpg does not count, nor do "0" and "yes"; 4.jpg alone is left.
    QTest::newRow("only the text 1 counts")
        << QByteArray(R"([{"1.jpg":"0"},{"2.jpg":1},{"3.jpg":"yes"},{"4.jpg":"1"}])") << 1;
    // Only "5" counts, even without an extension. 0 and -1 are not positive, "x" and the empty
    // name hold no number, and 99999999999 is beyond a 32-bit int.
    QTest::newRow("the name must start with a positive number")
        << QByteArray(R"([{"0.jpg":"1"},{"x.jpg":"1"},{"-1.jpg":"1"},{".jpg":"1"},{"5":"1"},{"99999999999.jpg":"1"}])")
        << 1;
    QTest::newRow("elements that are not objects") << QByteArray(R"(["1.jpg",["1.jpg"],null,{"1.jpg":"1"}])") << 1;
    QTest::newRow("empty") << QByteArray("[]") << 0;
}

void TestDocumentPaths::convertedPages()
{
    QFETCH(QByteArray, imageList);
    QTEST(DocumentReplies::countConvertedPages(QJsonDocument::fromJson(imageList).array()), "converted");
}

void TestDocumentPaths::imageSize_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QSize>("size");
    QTest::newRow("both sides") << QByteArray(R"({"ImageWidth":{"value":"1280"},"ImageHeight":{"value":"720"}})")
                                << QSize(1280, 720);
    // One bad side voids both: the result is 0 x 0 and not 1280 x 0. A default QSize would be -1 x
    // -1 and fail the comparison.
    QTest::newRow("a side missing") << QByteArray(R"({"ImageWidth":{"value":"1280"}})") << QSize(0, 0);
    QTest::newRow("numbers instead of texts")
        << QByteArray(R"({"ImageWidth":{"value":1280},"ImageHeight":{"value":720}})") << QSize(0, 0);
    QTest::newRow("not a number") << QByteArray(R"({"ImageWidth":{"value":"wide"},"ImageHeight":{"value":"720"}})")
                                  << QSize(0, 0);
    QTest::newRow("zero") << QByteArray(R"({"ImageWidth":{"value":"0"},"ImageHeight":{"value":"720"}})") << QSize(0, 0);
    QTest::newRow("huge") << QByteArray(R"({"ImageWidth":{"value":"100001"},"ImageHeight":{"value":"720"}})")
                          << QSize(0, 0);
    QTest::newRow("not an object") << QByteArray("[1280, 720]") << QSize(0, 0);
}

void TestDocumentPaths::imageSize()
{
    QFETCH(QByteArray, reply);
    QTEST(DocumentReplies::readImageSize(QJsonDocument::fromJson(reply)), "size");
}

QTEST_GUILESS_MAIN(TestDocumentPaths)
#include "tst_documentpaths.moc"
