#include "applicationfontregistry.h"

#include <QFontDatabase>
#include <QTemporaryDir>
#include <QtTest>

class TestApplicationFontRegistry : public QObject
{
    Q_OBJECT
private slots:
    void addsAndRemovesOnce();
    void refusesWhatHoldsNoFont_data();
    void refusesWhatHoldsNoFont();
};

void TestApplicationFontRegistry::addsAndRemovesOnce()
{
    ApplicationFontRegistry registry;
    const QString font = QStringLiteral(TEST_FONT_FILE);
    QVERIFY(registry.addFontFile(font));
    QVERIFY(!registry.addFontFile(font)); // already there: one entry per file
    QVERIFY(QFontDatabase().families().contains(QStringLiteral(TEST_FONT_FAMILY)));

    QVERIFY(registry.removeFontFile(font));
    QVERIFY(!registry.removeFontFile(font));
    QVERIFY(registry.addFontFile(font)); // can come back after its removal
}

void TestApplicationFontRegistry::refusesWhatHoldsNoFont_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("missing file") << "absent.ttf" << QByteArray();
    QTest::newRow("a folder") << "" << QByteArray();
    QTest::newRow("text, not a font") << "notes.ttf" << QByteArray("not a font\n");
}

void TestApplicationFontRegistry::refusesWhatHoldsNoFont()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    ApplicationFontRegistry registry;
    QVERIFY(!registry.addFontFile(path));
    QVERIFY(!registry.removeFontFile(path));
}

QTEST_MAIN(TestApplicationFontRegistry)
#include "tst_applicationfontregistry.moc"
