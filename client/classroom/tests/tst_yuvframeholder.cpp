#include "yuvframeholder.h"

#include <QtTest>

// The frame, its planes and the upload flags, without a GPU.
class TestYuvFrameHolder : public QObject
{
    Q_OBJECT
private slots:
    void planesOfTheAnnouncedSize_data();
    void planesOfTheAnnouncedSize();
    void announcements_data();
    void announcements();
    void frameShorterThanItsPlanesIsNeverTaken_data();
    void frameShorterThanItsPlanesIsNeverTaken();
    void frameBeforeAnySizeIsIgnored();
};

namespace {

QByteArray frameOf(qint64 size, int seed = 0)
{
    QByteArray bytes(int(size), '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + seed);
    return bytes;
}

// Marks the held frame as drawn, as the renderer's draw does.
void drawn(YuvFrameHolder &holder)
{
    auto state = holder.lock();
    state->rebuild = false;
    state->newData = false;
}

} // namespace

void TestYuvFrameHolder::planesOfTheAnnouncedSize_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QVector<int>>("lineLengths"); // empty: none given
    QTest::addColumn<QVector<int>>("lines"); // Y, U, V
    QTest::addColumn<QVector<int>>("rows"); // Y, U, V
    QTest::addColumn<qint64>("uAt");
    QTest::addColumn<qint64>("vAt");
    QTest::addColumn<qint64>("needed");

    QTest::newRow("640x480 packed") << 640 << 480 << QVector<int>() << QVector<int> {640, 320, 320}
                                    << QVector<int> {480, 240, 240} << qint64(640 * 480)
                                    << qint64(640 * 480 + 320 * 240) << qint64(460800);
    // An odd side keeps its last chroma column or row.
    QTest::newRow("63x47 odd") << 63 << 47 << QVector<int>() << QVector<int> {63, 32, 32} << QVector<int> {47, 24, 24}
                               << qint64(63 * 47) << qint64(63 * 47 + 32 * 24) << qint64(63 * 47 + 2 * 32 * 24);
    QTest::newRow("640x361 odd height") << 640 << 361 << QVector<int>() << QVector<int> {640, 320, 320}
                                        << QVector<int> {361, 181, 181} << qint64(640 * 361)
                                        << qint64(640 * 361 + 320 * 181) << qint64(640 * 361 + 2 * 320 * 181);
    QTest::newRow("padded lines") << 640 << 480 << QVector<int> {672, 336, 336} << QVector<int> {672, 336, 336}
                                  << QVector<int> {480, 240, 240} << qint64(672 * 480) << qint64(672 * 480 + 336 * 240)
                                  << qint64(672 * 480 + 2 * 336 * 240);
    QTest::newRow("0 is the default") << 640 << 480 << QVector<int> {0, 336, 0} << QVector<int> {640, 336, 320}
                                      << QVector<int> {480, 240, 240} << qint64(640 * 480)
                                      << qint64(640 * 480 + 336 * 240) << qint64(640 * 480 + 336 * 240 + 320 * 240);
    QTest::newRow("1x1") << 1 << 1 << QVector<int>() << QVector<int> {1, 1, 1} << QVector<int> {1, 1, 1} << qint64(1)
                         << qint64(2) << qint64(3);
}

void TestYuvFrameHolder::planesOfTheAnnouncedSize()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QVector<int>, lineLengths);
    QFETCH(QVector<int>, lines);
    QFETCH(QVector<int>, rows);
    QFETCH(qint64, uAt);
    QFETCH(qint64, vAt);
    QFETCH(qint64, needed);

    YuvFrameHolder holder;
    QCOMPARE(holder.setParameters(width, height, lineLengths.isEmpty() ? nullptr : lineLengths.constData()),
             YuvFrameHolder::Announce::Announced);
    QCOMPARE(holder.bytesNeeded(), needed);
    const QByteArray frame = frameOf(needed);
    QCOMPARE(holder.setFrame(frame), YuvFrameHolder::Take::Held);

    auto state = holder.lock();
    QCOMPARE(int(state->planes.size()), 3);
    const auto *first = reinterpret_cast<const uchar *>(state->bytes.constData());
    QCOMPARE(state->bytes.constData(), frame.constData()); // held, not copied
    const qint64 starts[] = {0, uAt, vAt};
    for (int i = 0; i < 3; ++i) {
        const YuvPlane &plane = state->planes[size_t(i)];
        QCOMPARE(plane.lineLength, lines[i]);
        QCOMPARE(plane.textureSize, QSize(lines[i], rows[i]));
        QCOMPARE(plane.uploadSize, QSize(lines[i], rows[i]));
        QCOMPARE(plane.data - first, starts[i]);
        QCOMPARE(plane.format, GLenum(GL_LUMINANCE));
        QCOMPARE(plane.type, GLenum(GL_UNSIGNED_BYTE));
    }
}

void TestYuvFrameHolder::announcements_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QVector<int>>("lineLengths");
    QTest::addColumn<int>("expected"); // YuvFrameHolder::Announce
    QTest::addColumn<bool>("frameKept");

    const int announced = int(YuvFrameHolder::Announce::Announced);
    const int unchanged = int(YuvFrameHolder::Announce::Unchanged);
    const int refused = int(YuvFrameHolder::Announce::Refused);
    QTest::newRow("same size") << 64 << 48 << QVector<int>() << unchanged << true;
    QTest::newRow("same size, other lines") << 64 << 48 << QVector<int> {128, 64, 64} << unchanged << true;
    QTest::newRow("new size") << 32 << 48 << QVector<int>() << announced << false;
    QTest::newRow("width 0") << 0 << 48 << QVector<int>() << refused << true;
    QTest::newRow("height -2") << 64 << -2 << QVector<int>() << refused << true;
    QTest::newRow("too wide") << YuvFrameHolder::kMaxSide + 1 << 48 << QVector<int>() << refused << true;
    QTest::newRow("largest") << YuvFrameHolder::kMaxSide << YuvFrameHolder::kMaxSide << QVector<int>() << announced
                             << false;
    QTest::newRow("negative line") << 32 << 48 << QVector<int> {32, -1, 16} << refused << true;
    QTest::newRow("line too long") << 32 << 48 << QVector<int> {YuvFrameHolder::kMaxSide + 1, 16, 16} << refused
                                   << true;
}

void TestYuvFrameHolder::announcements()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QVector<int>, lineLengths);
    QFETCH(int, expected);
    QFETCH(bool, frameKept);

    YuvFrameHolder holder;
    // The first announcement always takes effect.
    QCOMPARE(holder.setParameters(64, 48, nullptr), YuvFrameHolder::Announce::Announced);
    const QByteArray frame = frameOf(holder.bytesNeeded());
    QCOMPARE(holder.setFrame(frame), YuvFrameHolder::Take::Held);
    drawn(holder);

    QCOMPARE(int(holder.setParameters(width, height, lineLengths.isEmpty() ? nullptr : lineLengths.constData())),
             expected);
    auto state = holder.lock();
    if (frameKept) {
        QCOMPARE(state->bytes, frame);
        QCOMPARE(state->width, 64);
        QCOMPARE(state->planes[0].lineLength, 64);
        QVERIFY(!state->rebuild);
    } else {
        // Nothing is drawn until a frame of the new size arrives.
        QVERIFY(state->bytes.isEmpty());
        QCOMPARE(state->width, width);
        QCOMPARE(state->height, height);
        QVERIFY(state->rebuild);
        QVERIFY(!state->planes[0].data);
    }
}

void TestYuvFrameHolder::frameShorterThanItsPlanesIsNeverTaken_data()
{
    // 32 x 24 needs 768 bytes of Y and 192 each of U and V.
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("taken");

    QTest::newRow("empty") << 0 << false;
    QTest::newRow("one byte short") << 1151 << false;
    QTest::newRow("V plane missing") << 960 << false;
    QTest::newRow("exact") << 1152 << true;
    QTest::newRow("longer") << 1252 << true;
}

void TestYuvFrameHolder::frameShorterThanItsPlanesIsNeverTaken()
{
    QFETCH(int, length);
    QFETCH(bool, taken);

    YuvFrameHolder holder;
    holder.setParameters(32, 24, nullptr);
    QCOMPARE(holder.bytesNeeded(), qint64(1152));
    const QByteArray first = frameOf(1152);
    QCOMPARE(holder.setFrame(first), YuvFrameHolder::Take::Held);
    drawn(holder);

    const QByteArray next = frameOf(length, 3);
    QCOMPARE(holder.setFrame(next), taken ? YuvFrameHolder::Take::Held : YuvFrameHolder::Take::TooShort);

    auto state = holder.lock();
    // A refused frame leaves the last picture held and asks for no upload.
    QCOMPARE(state->bytes, taken ? next : first);
    QCOMPARE(state->newData, taken);
    QCOMPARE(state->planes[0].data, reinterpret_cast<const uchar *>(state->bytes.constData()));
}

void TestYuvFrameHolder::frameBeforeAnySizeIsIgnored()
{
    YuvFrameHolder holder;
    QCOMPARE(holder.bytesNeeded(), qint64(0));
    QCOMPARE(holder.setFrame(frameOf(640 * 480 * 3 / 2)), YuvFrameHolder::Take::NoSize);
    auto state = holder.lock();
    QVERIFY(state->bytes.isEmpty());
    QVERIFY(state->planes.empty());
}

QTEST_GUILESS_MAIN(TestYuvFrameHolder)
#include "tst_yuvframeholder.moc"
