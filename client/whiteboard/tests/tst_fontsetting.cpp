#include "applicationfontregistry.h"
#include "fakefontregistry.h"
#include "fontsetting.h"
#include "log/tavrolog.h"
#include "logtext.h"
#include "session/settings.h"
#include "testdatahome.h"

#include <nyDraw/drawpanel.h>

#include <QFontDatabase>
#include <QTemporaryDir>
#include <QtTest>

using Settings = QMap<QString, QVariant>; // "TextBox" keys; empty: no group at all

class TestFontSetting : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void readsTextBoxGroup_data();
    void readsTextBoxGroup();
    void fontFileLogs_data();
    void fontFileLogs();
    void family_data();
    void family();
    void appliesColourFontRatioInOrder();
};

namespace {
// A program folder with its settings file; the font file, when given, is
// copied to <program folder><fontFile>.
struct ProgramFolder
{
    QTemporaryDir dir;
    QString settingsFile() const { return dir.filePath(QStringLiteral("setting.ini")); }
    QString path() const { return dir.path(); }

    bool write(const Settings &settings) const
    {
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            writeSetting(settingsFile(), QStringLiteral("TextBox"), it.key(), it.value());
        return dir.isValid();
    }
    bool copyFont(const QString &fontFile) const
    {
        const QString target = path() + fontFile;
        return QDir().mkpath(QFileInfo(target).path()) && QFile::copy(QStringLiteral(TEST_FONT_FILE), target);
    }
};

// Records what a panel was given, in order.
struct RecordingPanel
{
    QStringList calls;
    void setTextColor(const QColor &color) { calls << "color " + color.name(); }
    void setTextFont(const QFont &font) { calls << QStringLiteral("font %1px").arg(font.pixelSize()); }
    void setFontPixelRatio(double ratio) { calls << "ratio " + QString::number(ratio); }
};
} // namespace

void TestFontSetting::initTestCase()
{
    static TestDataHome dataHome;
    QVERIFY(dataHome.isValid());
    TavroLog::instance()->start();
}

void TestFontSetting::readsTextBoxGroup_data()
{
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<QString>("color");
    QTest::addColumn<double>("ratio");

    QTest::newRow("no group") << Settings {} << 14 << "#2e2e2e" << 0.01129;
    QTest::newRow("all set") << Settings {{"fontSize", 20}, {"fontColor", "#FF8800"}, {"fontPixelRatio", 0.02}} << 20
                             << "#ff8800" << 0.02;
    QTest::newRow("size 0") << Settings {{"fontSize", 0}} << 14 << "#2e2e2e" << 0.01129;
    QTest::newRow("size negative") << Settings {{"fontSize", -3}} << 14 << "#2e2e2e" << 0.01129;
    QTest::newRow("size not a number") << Settings {{"fontSize", "large"}} << 14 << "#2e2e2e" << 0.01129;
    QTest::newRow("ratio at the limit") << Settings {{"fontPixelRatio", "0.00001"}} << 14 << "#2e2e2e" << 0.01129;
    QTest::newRow("ratio just above") << Settings {{"fontPixelRatio", "0.00002"}} << 14 << "#2e2e2e" << 0.00002;
    QTest::newRow("ratio not finite") << Settings {{"fontPixelRatio", "inf"}} << 14 << "#2e2e2e" << 0.01129;
    QTest::newRow("ratio nan") << Settings {{"fontPixelRatio", "nan"}} << 14 << "#2e2e2e" << 0.01129;
    QTest::newRow("colour empty") << Settings {{"fontColor", ""}} << 14 << "#2e2e2e" << 0.01129;
    QTest::newRow("colour by name") << Settings {{"fontColor", "red"}} << 14 << "#ff0000" << 0.01129;
    QTest::newRow("colour no colour") << Settings {{"fontColor", "#12"}} << 14 << "#2e2e2e" << 0.01129;
}

void TestFontSetting::readsTextBoxGroup()
{
    QFETCH(Settings, settings);
    QFETCH(int, pixelSize);
    QFETCH(QString, color);
    QFETCH(double, ratio);

    ProgramFolder program;
    QVERIFY(program.write(settings));
    FontSetting setting(std::make_unique<FakeFontRegistry>(), program.settingsFile(), program.path());
    setting.init();
    QCOMPARE(setting.font().pixelSize(), pixelSize);
    QCOMPARE(setting.color().name(), color);
    QCOMPARE(setting.fontPixelRatio(), ratio);
}

void TestFontSetting::fontFileLogs_data()
{
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<QString>("fontFile"); // from the program's folder; empty: none given
    QTest::addColumn<bool>("errorsLogged");

    // The shipped settings name no font file: a normal start logs no error.
    QTest::newRow("no group") << Settings {} << "" << false;
    QTest::newRow("empty setting") << Settings {{"fontFile", ""}} << "" << false;
    QTest::newRow("missing file") << Settings {{"fontFile", "/fonts/absent.ttf"}} << "/fonts/absent.ttf" << true;
}

void TestFontSetting::fontFileLogs()
{
    QFETCH(Settings, settings);
    QFETCH(QString, fontFile);
    QFETCH(bool, errorsLogged);

    ProgramFolder program;
    QVERIFY(program.write(settings));
    auto ownedRegistry = std::make_unique<FakeFontRegistry>();
    FakeFontRegistry *registry = ownedRegistry.get();
    registry->addResult = false;
    registry->removeResult = false;
    const QString path = fontFile.isEmpty() ? QString() : program.path() + fontFile;
    QStringList added;
    {
        FontSetting setting(std::move(ownedRegistry), program.settingsFile(), program.path());
        setting.init();
        setting.init(); // read once: the file is given once
        QCOMPARE(setting.fontFile(), path);
        added = registry->added;
        QVERIFY(registry->removed.isEmpty());
    }
    QCOMPARE(added, path.isEmpty() ? QStringList() : QStringList {path});
    // A marker line written after the setting is gone: every line before it is in.
    const QString marker = QStringLiteral("font file case %1 done").arg(QTest::currentDataTag());
    TLOG_INFO(marker);
    const QString log = logTextWith(marker);
    for (const QString &line : {QStringLiteral("import font file %1 failed").arg(program.path() + fontFile),
                                QStringLiteral("remove font file %1 error.").arg(program.path() + fontFile)})
        QVERIFY2(log.contains(line) == errorsLogged, qPrintable(log));
}

void TestFontSetting::family_data()
{
    QTest::addColumn<QString>("fontFile");
    QTest::addColumn<QString>("fontFamily");
    QTest::addColumn<QString>("family"); // empty: the default family

    QTest::newRow("file beats setting") << "/fonts/textbox.ttf"
                                        << "DejaVu Sans"
                                        << "DejaVu Serif";
    QTest::newRow("missing file, setting") << "/fonts/absent.ttf"
                                           << "DejaVu Sans"
                                           << "DejaVu Sans";
    QTest::newRow("setting is case-sensitive") << ""
                                               << "dejavu sans"
                                               << "";
    QTest::newRow("unknown family") << ""
                                    << "No Such Family"
                                    << "";
}

void TestFontSetting::family()
{
    QFETCH(QString, fontFile);
    QFETCH(QString, fontFamily);
    QFETCH(QString, family);

    ProgramFolder program;
    QVERIFY(program.write({{"fontFile", fontFile}, {"fontFamily", fontFamily}}));
    if (fontFile.endsWith("textbox.ttf"))
        QVERIFY(program.copyFont(fontFile));
    QString path;
    {
        FontSetting setting(std::make_unique<ApplicationFontRegistry>(), program.settingsFile(), program.path());
        setting.init();
        path = setting.fontFile();
        QCOMPARE(path, fontFile.isEmpty() ? QString() : program.path() + fontFile);
        QCOMPARE(setting.font().family(), family.isEmpty() ? QFont().family() : family);
    }
    if (fontFile.endsWith("textbox.ttf")) {
        const QString line = QStringLiteral("remove font file %1 success.").arg(path);
        QVERIFY(logTextWith(line).contains(line));
    }
}

void TestFontSetting::appliesColourFontRatioInOrder()
{
    ProgramFolder program;
    QVERIFY(program.write({{"fontSize", 18}, {"fontColor", "#102030"}, {"fontPixelRatio", 0.5}}));
    FontSetting setting(std::make_unique<FakeFontRegistry>(), program.settingsFile(), program.path());
    setting.init();

    RecordingPanel recorder;
    setting.applyTo(&recorder);
    QCOMPARE(recorder.calls, (QStringList {"color #102030", "font 18px", "ratio 0.5"}));

    DrawPanel panel; // the real panel takes the same three calls
    setting.applyTo(&panel);
    setting.applyTo(static_cast<DrawPanel *>(nullptr));
}

QTEST_MAIN(TestFontSetting)
#include "tst_fontsetting.moc"
