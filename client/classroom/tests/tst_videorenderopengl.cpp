#include "log/tavrolog.h"
#include "loggedlines.h"
#include "testdatahome.h"
#include "videorenderopengl.h"
#include "yuvtestframes.h"

#include <QLabel>
#include <QtTest>

#include <memory>

// The renderer on a real X server, drawn by Mesa: what reaches the
// framebuffer is compared with the frame converted on the CPU.
class TestVideoRenderOpenGL : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void drawsTheFrameByTheFormula_data();
    void drawsTheFrameByTheFormula();
    void newSizeDrawsNothingUntilItsFirstFrame();
    void sameSizeTwiceLogsOnceAndKeepsThePicture();
    void lastPictureStays_data();
    void lastPictureStays();
    void nameCaptionLeavesThePictureWhole();

private:
    std::unique_ptr<VideoRenderOpenGL> shownRenderer(const QSize &size);
    // The framebuffer differs from the frame by at most 2 per channel.
    static bool shows(VideoRenderOpenGL &renderer, const QByteArray &yuv, int width, int height, bool asStored = true);
};

void TestVideoRenderOpenGL::initTestCase()
{
    static TestDataHome dataHome;
    QVERIFY(dataHome.isValid());
    QCoreApplication::setApplicationName("TavroClient");
    TavroLog::instance()->start();
}

std::unique_ptr<VideoRenderOpenGL> TestVideoRenderOpenGL::shownRenderer(const QSize &size)
{
    auto renderer = std::make_unique<VideoRenderOpenGL>();
    renderer->setFixedSize(size);
    renderer->show();
    if (!QTest::qWaitForWindowExposed(renderer.get()))
        return nullptr;
    return renderer;
}

bool TestVideoRenderOpenGL::shows(VideoRenderOpenGL &renderer, const QByteArray &yuv, int width, int height,
                                  bool asStored)
{
    const QImage drawn = renderer.grabFramebuffer();
    const QImage expected = expectedPicture(yuv, width, height, renderer.size(), asStored);
    QPoint where;
    const int difference = largestChannelDifference(drawn.convertToFormat(QImage::Format_RGB32), expected, &where);
    if (difference >= 0 && difference <= 2)
        return true;
    qWarning("differs by %d at (%d, %d): drawn %08x, expected %08x", difference, where.x(), where.y(),
             drawn.pixel(where), expected.pixel(where));
    return false;
}

void TestVideoRenderOpenGL::drawsTheFrameByTheFormula_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("asStored");

    QTest::newRow("64x48 as stored") << 64 << 48 << true;
    // The left-most column lands at the right edge.
    QTest::newRow("64x48 flipped") << 64 << 48 << false;
    // Lines of 70 and 35 bytes: not a multiple of the default row alignment.
    QTest::newRow("70x46 odd lines") << 70 << 46 << true;
}

void TestVideoRenderOpenGL::drawsTheFrameByTheFormula()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, asStored);

    auto renderer = shownRenderer(QSize(width, height));
    QVERIFY(renderer);
    renderer->setMirrored(!asStored);
    renderer->setYUV420pParameters(width, height, nullptr, width);
    const QByteArray frame = colourBars(width, height);
    renderer->setFrameData(frame);
    QVERIFY(shows(*renderer, frame, width, height, asStored));

    // The orientation changes without a new frame.
    renderer->setMirrored(asStored);
    QVERIFY(shows(*renderer, frame, width, height, !asStored));
}

void TestVideoRenderOpenGL::newSizeDrawsNothingUntilItsFirstFrame()
{
    auto renderer = shownRenderer(QSize(64, 48));
    QVERIFY(renderer);
    renderer->setYUV420pParameters(64, 48, nullptr, 64);
    renderer->setFrameData(colourBars(64, 48));
    QVERIFY(shows(*renderer, colourBars(64, 48), 64, 48));

    renderer->setYUV420pParameters(32, 24, nullptr, 32);
    QImage blank(64, 48, QImage::Format_RGB32);
    blank.fill(Qt::black);
    QCOMPARE(largestChannelDifference(renderer->grabFramebuffer().convertToFormat(QImage::Format_RGB32), blank), 0);

    const QByteArray small = colourBars(32, 24, 3);
    renderer->setFrameData(small);
    QVERIFY(shows(*renderer, small, 32, 24));
}

void TestVideoRenderOpenGL::sameSizeTwiceLogsOnceAndKeepsThePicture()
{
    auto renderer = shownRenderer(QSize(64, 48));
    QVERIFY(renderer);
    const QByteArray frame = colourBars(64, 48);
    const QStringList lines = loggedLines([&] {
        renderer->setYUV420pParameters(64, 48, nullptr, 64);
        renderer->setFrameData(frame);
        renderer->setYUV420pParameters(64, 48, nullptr, 64);
    });
    QCOMPARE(lines.filter("video widht"),
             QStringList {"[info]<VideoRenderOpenGL::setYUV420pParameters> #video widht: 64, video height:48"});
    QVERIFY(shows(*renderer, frame, 64, 48));
}

void TestVideoRenderOpenGL::lastPictureStays_data()
{
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<int>("length"); // of the frame that must not show

    QTest::newRow("video not visible") << true << 64 * 48 * 3 / 2;
    QTest::newRow("frame one byte short") << false << 64 * 48 * 3 / 2 - 1;
    QTest::newRow("empty frame") << false << 0;
}

void TestVideoRenderOpenGL::lastPictureStays()
{
    QFETCH(bool, hidden);
    QFETCH(int, length);

    auto renderer = shownRenderer(QSize(64, 48));
    QVERIFY(renderer);
    renderer->setYUV420pParameters(64, 48, nullptr, 64);
    const QByteArray first = colourBars(64, 48);
    renderer->setFrameData(first);
    QVERIFY(shows(*renderer, first, 64, 48));

    const QByteArray second = colourBars(64, 48, 5);
    renderer->setVideoVisible(!hidden);
    const QStringList lines = loggedLines([&] {
        renderer->setFrameData(second.left(length));
        renderer->setFrameData(second.left(length));
    });
    QVERIFY(shows(*renderer, first, 64, 48));
    // A short frame is worth one warning per size, not one per frame.
    const QStringList warned = lines.filter("[warning]");
    QCOMPARE(warned.size(), hidden ? 0 : 1);
    if (!hidden)
        QVERIFY2(warned.first().contains(QStringLiteral("%1 bytes").arg(length)), qPrintable(warned.first()));

    renderer->setVideoVisible(true);
    renderer->setFrameData(second);
    QVERIFY(shows(*renderer, second, 64, 48));
}

void TestVideoRenderOpenGL::nameCaptionLeavesThePictureWhole()
{
    auto renderer = shownRenderer(QSize(96, 80));
    QVERIFY(renderer);
    renderer->setUserName("Tess Teacher");
    renderer->setYUV420pParameters(64, 48, nullptr, 64);
    const QByteArray frame = colourBars(64, 48);
    renderer->setFrameData(frame);
    auto *caption = renderer->findChild<QLabel *>();
    QVERIFY(caption && caption->isVisible());
    const int strip = caption->geometry().bottom() + 1;
    QVERIFY(strip > 0 && strip < renderer->height() / 2);

    // The whole frame below the caption, none of it under it.
    const QImage drawn = renderer->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    const QSize place(renderer->width(), renderer->height() - strip);
    const int difference = largestChannelDifference(drawn.copy(QRect(QPoint(0, strip), place)),
                                                    expectedPicture(frame, 64, 48, place, true));
    QVERIFY2(difference >= 0 && difference <= 2, qPrintable(QString::number(difference)));
    QCOMPARE(QColor(drawn.pixel(renderer->width() - 1, strip / 2)), QColor(74, 75, 83));
}

QTEST_MAIN(TestVideoRenderOpenGL)
#include "tst_videorenderopengl.moc"
