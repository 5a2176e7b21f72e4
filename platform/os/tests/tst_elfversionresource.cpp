#include "elfversionresource.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

class TestElfVersionResource : public QObject
{
    Q_OBJECT
private slots:
    void readsTheNoteOfAProgram();
    void programWithoutNote();
    void otherLayouts_data();
    void otherLayouts();
    void notAProgram_data();
    void notAProgram();
    void cutProgram_data();
    void cutProgram();
    void lyingNote_data();
    void lyingNote();

private:
    static QByteArray programBytes(const char *path);
    // Where the note's descriptor size lies in the versioned program.
    static int noteHeaderAt(const QByteArray &image);

    QTemporaryDir m_dir;
};

QByteArray TestElfVersionResource::programBytes(const char *path)
{
    QFile file(QString::fromLocal8Bit(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int TestElfVersionResource::noteHeaderAt(const QByteArray &image)
{
    // namesz 5, then descsz, type 1, "Orbi\0".
    const QByteArray owner = QByteArray("\x01\x00\x00\x00Orbi\x00", 9);
    const int at = image.indexOf(owner);
    return at < 0 ? -1 : at - 8;
}

void TestElfVersionResource::readsTheNoteOfAProgram()
{
    QMap<QString, QString> strings;
    QVERIFY(ElfVersionResource().readStrings(QStringLiteral(VERSIONED_PROGRAM), &strings));
    const QMap<QString, QString> expected {{"ProductVersion", "2.5.1"}, {"FileVersion", "2.5.1.0"}};
    QCOMPARE(strings, expected);
}

void TestElfVersionResource::programWithoutNote()
{
    QMap<QString, QString> strings {{"kept", "yes"}};
    QVERIFY(!ElfVersionResource().readStrings(QStringLiteral(PLAIN_PROGRAM), &strings));
    QCOMPARE(strings.value("kept"), QStringLiteral("yes"));
}

void TestElfVersionResource::otherLayouts_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("64-bit, little-endian") << "elf64le.bin";
    QTest::newRow("32-bit, big-endian, after another note") << "elf32be.bin";
    QTest::newRow("notes aligned to 8 bytes") << "elf64le_align8.bin";
}

void TestElfVersionResource::otherLayouts()
{
    QFETCH(QString, file);
    QMap<QString, QString> strings;
    QVERIFY(ElfVersionResource().readStrings(QStringLiteral(SEED_DIR "/") + file, &strings));
    QCOMPARE(strings.value("ProductVersion"), QStringLiteral("1.3.0"));
    QCOMPARE(strings.value("FileVersion"), QStringLiteral("1.3.0.0"));
}

void TestElfVersionResource::notAProgram_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("text") << QByteArray("ProductVersion\0"
                                        "9.9.9\0",
                                        21);
    QTest::newRow("magic only") << QByteArray("\x7f"
                                              "ELF",
                                              4);
    QByteArray badClass = programBytes(VERSIONED_PROGRAM).left(4096);
    badClass[4] = 3;
    QTest::newRow("unknown class") << badClass;
}

void TestElfVersionResource::notAProgram()
{
    QFETCH(QByteArray, bytes);
    const QString path = m_dir.filePath(QStringLiteral("not-a-program"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    QMap<QString, QString> strings;
    QVERIFY(!ElfVersionResource().readStrings(path, &strings));
    QVERIFY(strings.isEmpty());
    QVERIFY(!ElfVersionResource().readStrings(m_dir.filePath(QStringLiteral("missing")), &strings));
}

void TestElfVersionResource::cutProgram_data()
{
    QTest::addColumn<int>("keep");
    const QByteArray image = programBytes(VERSIONED_PROGRAM);
    QVERIFY(!image.isEmpty());
    const int note = noteHeaderAt(image);
    QVERIFY(note > 0);
    QTest::newRow("inside the header") << 40;
    QTest::newRow("before the note ends") << note + 20;
    // The section table lies at the end: cut into it.
    QTest::newRow("inside the section table") << image.size() - 100;
    QTest::newRow("one byte short") << image.size() - 1;
}

void TestElfVersionResource::cutProgram()
{
    QFETCH(int, keep);
    const QByteArray image = programBytes(VERSIONED_PROGRAM).left(keep);
    QMap<QString, QString> strings;
    QVERIFY(!ElfVersionResource::parse(image, &strings));
    QVERIFY(strings.isEmpty());
}

void TestElfVersionResource::lyingNote_data()
{
    QTest::addColumn<int>("offset"); // from the note's start
    QTest::addColumn<QByteArray>("bytes");
    constexpr int descSizeAt = 4;
    constexpr int descAt = 12 + 8; // three words, then "Orbi\0" padded
    QTest::newRow("descriptor past the section") << descSizeAt << QByteArray("\xff\xff\xff\x7f", 4);
    QTest::newRow("descriptor of one byte") << descSizeAt << QByteArray("\x01\x00\x00\x00", 4);
    // "ProductVersion\0" loses its NUL: the texts no longer pair up.
    QTest::newRow("key without its end") << descAt + 14 << QByteArray("x", 1);
    QTest::newRow("descriptor starting with a NUL") << descAt << QByteArray("\0", 1);
}

void TestElfVersionResource::lyingNote()
{
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);
    QByteArray image = programBytes(VERSIONED_PROGRAM);
    const int note = noteHeaderAt(image);
    QVERIFY(note > 0);
    image.replace(note + offset, bytes.size(), bytes);
    QMap<QString, QString> strings;
    QVERIFY(!ElfVersionResource::parse(image, &strings));
    QVERIFY(strings.isEmpty());
}

QTEST_GUILESS_MAIN(TestElfVersionResource)
#include "tst_elfversionresource.moc"
