/*
 * Tests the helpers for identifiers, text, QR codes, images, fonts and waiting. The slots are
 * independent of each other; those with a _data twin run once for each row it adds. The QR test
 * compares the SVG text with modules computed by the qrcodegen library itself, and the image test
 * checks single pixels at positions worked out by hand. Failure cases check that the helpers
 * return something empty or leave their output argument alone.
 */
#include "util/commonutils.h"
#include "util/imageutils.h"

#include <QElapsedTimer>
#include <QFontDatabase>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <qrcodegen.hpp>

class TestCommonUtils : public QObject
{
    Q_OBJECT
private slots:
    void uuidText();
    void pipeToDash_data();
    void pipeToDash();
    void qrCodeHoldsTheEncodedModules_data();
    void qrCodeHoldsTheEncodedModules();
    void qrCodeRefusals();
    void composeImages();
    void fontFamily();
    void waitHandlesEvents();
};

void TestCommonUtils::uuidText()
{
    // Anchored at both ends and lower case only: braces around groups of 8, 4, 4, 4 and 12 hex
    // digits, 38 characters in all.
    static const QRegularExpression form("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$");
    const QString first = createUuidString();
    QVERIFY2(form.match(first).hasMatch(), qPrintable(first));
    QVERIFY(createUuidString() != first);
}

void TestCommonUtils::pipeToDash_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("pipes") << "a|b||c"
                           << "a-b--c";
    QTest::newRow("none") << "abc"
                          << "abc";
    QTest::newRow("only") << "|"
                          << "-";
}

void TestCommonUtils::pipeToDash()
{
    QFETCH(QString, text);
    // The leading :: picks the helper under test; without it the name would mean this slot, which
    // takes no argument.
    QTEST(::pipeToDash(text), "expected");
}

void TestCommonUtils::qrCodeHoldsTheEncodedModules_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("border");
    QTest::newRow("address, medium") << "https://example.org/upload?room=42&token=abc" << 1 << 4;
    // Text outside ASCII shows that the helper encodes it as UTF-8, as the test does for its own
    // code below.
    QTest::newRow("chinese, low") << "上传图片" << 0 << 4;
    QTest::newRow("quartile") << "HELLO 123" << 2 << 4;
    QTest::newRow("high") << "x" << 3 << 4;
    QTest::newRow("one-module border") << "https://example.org/upload?room=42&token=abc" << 1 << 1;
    QTest::newRow("no border") << "HELLO 123" << 0 << 0;
}

// Encodes the text a second time with the library, collects the dark modules as coordinates, reads
// the drawn squares back out of the SVG path and expects the same set.
void TestCommonUtils::qrCodeHoldsTheEncodedModules()
{
    QFETCH(QString, text);
    QFETCH(int, level);
    QFETCH(int, border);
    // The order gives the meaning of the helper's level argument: 0 is low, 1 medium, 2 quartile
    // and 3 high.
    static const qrcodegen::QrCode::Ecc levels[] = {qrcodegen::QrCode::Ecc::LOW, qrcodegen::QrCode::Ecc::MEDIUM,
                                                    qrcodegen::QrCode::Ecc::QUARTILE, qrcodegen::QrCode::Ecc::HIGH};
    const qrcodegen::QrCode code = qrcodegen::QrCode::encodeText(text.toUtf8().constData(), levels[level]);
    QSet<QPair<int, int>> dark;
    for (int y = 0; y < code.getSize(); ++y) {
        for (int x = 0; x < code.getSize(); ++x) {
            if (code.getModule(x, y))
                dark.insert({x, y});
        }
    }

    // Rows with a border of 4 leave the argument out, so they check the default as well.
    const QByteArray svg = border == 4 ? qrCodeSvg(text, level) : qrCodeSvg(text, level, border);
    // The border counts on both sides: "HELLO 123" fits the smallest code of 21 modules, so the
    // extent is 29 with a border of 4 and 21 with none.
    const int extent = code.getSize() + 2 * border;
    QVERIFY(svg.contains(QByteArray("viewBox=\"0 0 ") + QByteArray::number(extent) + ' ' + QByteArray::number(extent)));
    QSet<QPair<int, int>> drawn;
    // Each dark module must be its own one-by-one square; runs merged into longer strokes would
    // not match.
    static const QRegularExpression module("M(\\d+),(\\d+)h1v1h-1z");
    auto matches = module.globalMatch(QString::fromUtf8(svg));
    int count = 0;
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        // Takes the border off again: with a border of 4, "M4,4" is module (0, 0).
        drawn.insert({match.captured(1).toInt() - border, match.captured(2).toInt() - border});
        ++count;
    }
    // The set alone would hide a module drawn twice, so the number of matches is compared too.
    QCOMPARE(count, dark.size());
    QCOMPARE(drawn, dark);
    QVERIFY(QSvgRenderer(svg).isValid());
}

void TestCommonUtils::qrCodeRefusals()
{
    // Levels run from 0 to 3, so -1 and 4 are the nearest values outside.
    QVERIFY(qrCodeSvg("abc", -1).isEmpty());
    QVERIFY(qrCodeSvg("abc", 4).isEmpty());
    QVERIFY(qrCodeSvg("abc", 1, -1).isEmpty());
    // More than the largest code holds: empty, not a crash.
    QVERIFY(qrCodeSvg(QString(5000, QLatin1Char('z')), 0).isEmpty());
}

void TestCommonUtils::composeImages()
{
    QImage base(10, 8, QImage::Format_RGB32);
    base.fill(Qt::blue);
    QImage overlay(4, 2, QImage::Format_ARGB32);
    overlay.fill(Qt::transparent);
    overlay.setPixelColor(0, 0, Qt::red);
    overlay.setPixelColor(3, 1, QColor(0, 255, 0, 255));

    const QImage centred = drawImageCentered(base, overlay);
    QCOMPARE(centred.size(), base.size());
    QCOMPARE(centred.format(), QImage::Format_ARGB32_Premultiplied);
    // The offset is (10 - 4) / 2 = 3 across and (8 - 2) / 2 = 3 down, so overlay pixel (0, 0)
    // lands on (3, 3) and (3, 1) on (6, 4).
    QCOMPARE(centred.pixelColor(3, 3), QColor(Qt::red));
    QCOMPARE(centred.pixelColor(6, 4), QColor(Qt::green));
    // Transparent overlay pixels leave the base showing.
    QCOMPARE(centred.pixelColor(4, 3), QColor(Qt::blue));

    // Parts beyond the base are cut off.
    const QImage corner = composeImage(base, overlay, 9, 7);
    QCOMPARE(corner.size(), base.size());
    // At (9, 7) only the overlay's first pixel falls inside the 10 by 8 base.
    QCOMPARE(corner.pixelColor(9, 7), QColor(Qt::red));
}

void TestCommonUtils::fontFamily()
{
    // A marker value, to show that a failed load does not write to the output.
    QString family = "untouched";
    QVERIFY(!loadFontFamily("/nonexistent/font.ttf", &family));
    QCOMPARE(family, QString("untouched"));
    QTemporaryDir dir;
    QFile notAFont(dir.path() + "/fake.ttf");
    QVERIFY(notAFont.open(QIODevice::WriteOnly));
    notAFont.write("this is no font");
    // Closing flushes the text to disk, so the loader meets a readable file with the wrong content
    // rather than an empty one.
    notAFont.close();
    QVERIFY(!loadFontFamily(notAFont.fileName(), &family));
    QCOMPARE(family, QString("untouched"));

    const QStringList candidates
        = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"};
    for (const QString &path : candidates) {
        if (!QFile::exists(path))
            continue;
        QVERIFY(loadFontFamily(path, &family));
        QVERIFY(QFontDatabase().families().contains(family));
        // One font found is enough; the skip below is reached only when no candidate exists.
        return;
    }
    QSKIP("no font file of the system to load");
}

void TestCommonUtils::waitHandlesEvents()
{
    bool fired = false;
    // Can fire only if the wait below processes events, since nothing else here runs the event
    // loop after this.
    QTimer::singleShot(10, this, [&fired] { fired = true; });
    QElapsedTimer clock;
    clock.start();
    waitWithEvents(100);
    QVERIFY(clock.elapsed() >= 99);
    QVERIFY(fired);
}

QTEST_MAIN(TestCommonUtils)
#include "tst_commonutils.moc"
