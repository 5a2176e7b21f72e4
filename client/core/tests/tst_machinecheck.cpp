/*
 * Checks the judgement that checkMachine() passes on a set of machine figures, without looking at
 * the real machine. findings() runs one row at a time: it packs the figures into MachineFacts,
 * picks the Windows or Linux rules and compares the finding's kind, its refusing flag and whether
 * it has a text. The rows sit on both sides of the limits and also pin down which finding wins
 * when several apply. messagesAndButtons() then checks the exact wording of one refusal and one
 * warning.
 */
#include "system/machinecheck.h"

#include <QtTest>

// QtTest keeps row values in QVariant, which can hold this enum only once it is declared as a
// metatype.
Q_DECLARE_METATYPE(MachineFinding::Kind)

class TestMachineCheck : public QObject
{
    Q_OBJECT
private slots:
    void findings_data();
    void findings();
    void messagesAndButtons();
};

void TestMachineCheck::findings_data()
{
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QString>("system");
    QTest::addColumn<int>("totalMB");
    QTest::addColumn<int>("availableMB");
    QTest::addColumn<int>("glFlags");
    QTest::addColumn<qint64>("diskMB");
    QTest::addColumn<MachineFinding::Kind>("kind");

    using F = MachineFinding;
    // A machine that passes, then each figure at its boundary.
    QTest::newRow("good") << true << "10" << 8192 << 4096 << 0x7f << qint64(100000) << F::None;
    QTest::newRow("xp refused") << true << "xp" << 8192 << 4096 << 0x7f << qint64(100000) << F::OldSystem;
    // Every figure fails here, yet the old system is what gets reported, so that test has to come
    // before the others.
    QTest::newRow("xp first of all") << true << "xp" << 512 << 10 << 0 << qint64(0) << F::OldSystem;
    // Below 1024 MB the machine is refused. At exactly 1024 it gets past that limit but stays
    // under 3900, so the next row expects the milder finding.
    QTest::newRow("1023 MB") << true << "10" << 1023 << 1000 << 0x7f << qint64(100000) << F::LowMemory;
    QTest::newRow("1024 MB passes refusal")
        << true << "10" << 1024 << 1000 << 0x7f << qint64(100000) << F::LittleMemory;
    QTest::newRow("no OpenGL") << true << "10" << 8192 << 4096 << 0 << qint64(100000) << F::NoOpenGL2;
    // The flags are a bit set: 0x1f holds the five lowest bits and still fails, while 0x20, the
    // next bit on its own, is enough.
    QTest::newRow("OpenGL 1.5 only") << true << "10" << 8192 << 4096 << 0x1f << qint64(100000) << F::NoOpenGL2;
    QTest::newRow("OpenGL 2.0") << true << "10" << 8192 << 4096 << 0x20 << qint64(100000) << F::None;
    QTest::newRow("2047 MB disk") << true << "10" << 8192 << 4096 << 0x7f << qint64(2047) << F::LowDisk;
    QTest::newRow("2048 MB disk") << true << "10" << 8192 << 4096 << 0x7f << qint64(2048) << F::None;
    // Free memory is low only if both its share and its amount are small. 400 of 8000 MB is 5% and
    // fails, 800 of 8000 is exactly 10% and passes, and 1500 of 30000 is 5% again but passes for
    // its amount.
    QTest::newRow("5% and 400 MB free") << true << "10" << 8000 << 400 << 0x7f << qint64(100000) << F::LowFreeMemory;
    QTest::newRow("exactly 10% free") << true << "10" << 8000 << 800 << 0x7f << qint64(100000) << F::None;
    QTest::newRow("5% but 1500 MB free") << true << "10" << 30000 << 1500 << 0x7f << qint64(100000) << F::None;
    QTest::newRow("11 unusual") << true << "11" << 8192 << 4096 << 0x7f << qint64(100000) << F::UnusualSystem;
    // 2048 MB would also earn the little-memory warning, so this row fixes the order of the two
    // warnings.
    QTest::newRow("unusual before little memory")
        << true << "11" << 2048 << 1024 << 0x7f << qint64(100000) << F::UnusualSystem;
    QTest::newRow("XP capitals are not xp")
        << true << "XP" << 8192 << 4096 << 0x7f << qint64(100000) << F::UnusualSystem;
    QTest::newRow("7 usual") << true << "7" << 8192 << 4096 << 0x7f << qint64(100000) << F::None;
    QTest::newRow("3899 MB") << true << "8.1" << 3899 << 2000 << 0x7f << qint64(100000) << F::LittleMemory;
    QTest::newRow("3900 MB") << true << "8.1" << 3900 << 2000 << 0x7f << qint64(100000) << F::None;

    // Linux releases pass silently; the other figures count as everywhere.
    QTest::newRow("linux debian 12") << false << "12" << 8192 << 4096 << 0x7f << qint64(100000) << F::None;
    QTest::newRow("linux ubuntu 22.04") << false << "22.04" << 8192 << 4096 << 0x7f << qint64(100000) << F::None;
    // The name contains "xp" but the Linux rules do not refuse it.
    QTest::newRow("linux name with xp") << false << "xp1" << 8192 << 4096 << 0x7f << qint64(100000) << F::None;
    QTest::newRow("linux rolling release")
        << false << "Arch Linux" << 8192 << 4096 << 0x7f << qint64(100000) << F::None;
    // Under the Linux rules the text "unknown" and an empty text are the ones that bring the
    // warning, as there is no release to go by.
    QTest::newRow("linux unknown") << false << "unknown" << 8192 << 4096 << 0x7f << qint64(100000) << F::UnusualSystem;
    QTest::newRow("linux empty") << false << "" << 8192 << 4096 << 0x7f << qint64(100000) << F::UnusualSystem;
    QTest::newRow("linux 3899 MB") << false << "12" << 3899 << 2000 << 0x7f << qint64(100000) << F::LittleMemory;
    QTest::newRow("linux no OpenGL") << false << "12" << 8192 << 4096 << 0 << qint64(100000) << F::NoOpenGL2;
}

void TestMachineCheck::findings()
{
    QFETCH(bool, windows);
    QFETCH(QString, system);
    QFETCH(int, totalMB);
    QFETCH(int, availableMB);
    QFETCH(int, glFlags);
    QFETCH(qint64, diskMB);
    QFETCH(MachineFinding::Kind, kind);
    const MachineFacts facts {system, totalMB, availableMB, glFlags, diskMB};
    const MachineFinding finding = checkMachine(facts, windows ? SystemRules::forWindows() : SystemRules::forLinux());
    QCOMPARE(finding.kind, kind);
    // This relies on the order of the enum: the kinds between None and UnusualSystem refuse, and
    // those from UnusualSystem on merely warn. A kind inserted in the wrong place would change
    // what is expected here.
    const bool refusing = kind != MachineFinding::None && kind < MachineFinding::UnusualSystem;
    QCOMPARE(finding.refusing, refusing);
    QCOMPARE(finding.text.isEmpty(), kind == MachineFinding::None);
}

void TestMachineCheck::messagesAndButtons()
{
    // Only the disk figure fails, at 100 MB against a limit of 2048. A refusal offers one button,
    // to quit, so the second must be empty.
    const MachineFinding refused = checkMachine({"12", 8192, 4096, 0x7f, 100}, SystemRules::forLinux());
    QCOMPARE(refused.text, QString("检测到您的电脑临时目录所在硬盘小于2GB不支持Orbi运行，请进行内存整理"));
    QCOMPARE(refused.firstButton, QString("退出"));
    QVERIFY(refused.secondButton.isEmpty());

    // 3000 MB lies between the refusal limit of 1024 and the warning limit of 3900, and two thirds
    // of it are free, so just the little-memory warning applies. A warning leaves the choice to
    // the user and has two buttons.
    const MachineFinding warned = checkMachine({"12", 3000, 2000, 0x7f, 100000}, SystemRules::forLinux());
    QCOMPARE(warned.text, QString("您检测到的电脑内存小于3900MB，将会影响上课体验，升级内存可能会让您体验优化哦"));
    QCOMPARE(warned.firstButton, QString("换个电脑"));
    QCOMPARE(warned.secondButton, QString("先上课吧"));
}

QTEST_GUILESS_MAIN(TestMachineCheck)
#include "tst_machinecheck.moc"
