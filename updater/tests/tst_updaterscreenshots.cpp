// Renders the upgrade window in its main states for both roles and both
// languages, and the two small dialogs, into PNG files in the build folder
// for a person to look at.
#include "ui/checkupdatedialog.h"
#include "ui/updaterresources.h"
#include "ui/upgradedialog.h"
#include "ui/upgradedialognew.h"

#include "approle.h"
#include "testimages.h"

#include <QDir>
#include <QFile>
#include <QTranslator>
#include <QtTest>

namespace {

class TestRole : public AppRole
{
public:
    QString value;
    QString role() const override { return value; }
};

} // namespace

class TestUpdaterScreenshots : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void upgradeWindow_data();
    void upgradeWindow();
    void dialogs_data();
    void dialogs();

private:
    void use(const QString &role, const QString &lang);
    void save(QWidget &widget, const QString &name, const QSize &expectedSize);

    TestRole m_role;
    QTranslator m_translator;
    QDir m_dir;
};

void TestUpdaterScreenshots::initTestCase()
{
    initUpdaterResources();
    installAppRole(&m_role);
    m_dir = QDir(QStringLiteral(SCREENSHOT_DIR));
    QVERIFY(m_dir.mkpath("."));
}

void TestUpdaterScreenshots::cleanup()
{
    QCoreApplication::removeTranslator(&m_translator);
    qApp->setStyleSheet(QString());
}

void TestUpdaterScreenshots::use(const QString &role, const QString &lang)
{
    m_role.value = role;
    QCoreApplication::removeTranslator(&m_translator);
    QVERIFY(m_translator.load(QStringLiteral(":/translations/tcupdate_%1.qm").arg(lang)));
    QCoreApplication::installTranslator(&m_translator);
    // As the program loads its skin at start.
    QFile skin(role == "student" ? QStringLiteral(":/images/skin_student.css") : QStringLiteral(":/images/skin.css"));
    QVERIFY(skin.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
}

void TestUpdaterScreenshots::save(QWidget &widget, const QString &name, const QSize &expectedSize)
{
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    const QImage image = widget.grab().toImage();
    QCOMPARE(image.size(), expectedSize);
    QVERIFY2(imageHasContent(image), qPrintable(name));
    QVERIFY(image.save(m_dir.filePath(name)));
}

void TestUpdaterScreenshots::upgradeWindow_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("page");
    for (const char *role : {"teacher", "student"}) {
        for (const char *lang : {"cn", "en"}) {
            for (const char *page : {"updating", "succeeded", "failed"})
                QTest::addRow("%s %s %s", role, lang, page) << role << lang << page;
        }
    }
}

void TestUpdaterScreenshots::upgradeWindow()
{
    QFETCH(QString, role);
    QFETCH(QString, lang);
    QFETCH(QString, page);
    use(role, lang);
    ui::UpgradeDialogNew window;
    // As the runner shows it: the size of its card.
    window.resize(400, 351);
    window.setProgress(42);
    if (page == "succeeded")
        window.showUpgradeResult(true);
    else if (page == "failed")
        window.showUpgradeResult(false);
    save(window, QStringLiteral("upgrade_%1_%2_%3.png").arg(role, lang, page), QSize(400, 351));
}

void TestUpdaterScreenshots::dialogs_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QSize>("size");
    QTest::newRow("check, optional update") << "optional" << QSize(310, 274);
    QTest::newRow("check, no update") << "none" << QSize(310, 180);
    QTest::newRow("simple upgrade, updating") << "simple" << QSize(310, 200);
    QTest::newRow("simple upgrade, succeeded") << "simple done" << QSize(310, 180);
}

void TestUpdaterScreenshots::dialogs()
{
    QFETCH(QString, kind);
    QFETCH(QSize, size);
    use("teacher", "cn");
    if (kind == "optional" || kind == "none") {
        ui::CheckUpdateDialog dialog(kind == "optional", kind == "optional");
        dialog.setContent(QStringLiteral("1. 白板书写更流畅\n2. 修复了已知问题"));
        save(dialog, QStringLiteral("check_%1.png").arg(kind), size);
    } else {
        ui::UpgradeDialog dialog;
        dialog.setProgress(42);
        if (kind == "simple done")
            dialog.showUpgradeResult(true);
        save(dialog, QStringLiteral("simple_%1.png").arg(kind == "simple" ? "updating" : "succeeded"), size);
    }
}

QTEST_MAIN(TestUpdaterScreenshots)
#include "tst_updaterscreenshots.moc"
