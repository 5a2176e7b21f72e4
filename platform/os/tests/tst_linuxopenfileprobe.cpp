#include "linuxopenfileprobe.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <unistd.h>

class TestLinuxOpenFileProbe : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void otherProcessHoldingTheFile_data();
    void otherProcessHoldingTheFile();
    void writerGoneOrNeverThere();
    void ownWritesDoNotCount();

private:
    // A shell that opens path on descriptor 3 with the redirection given
    // ("<", ">>", "<>") and holds it until its input ends.
    std::unique_ptr<QProcess> holdOpen(const QString &redirection, const QString &path);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_file;
};

void TestLinuxOpenFileProbe::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_file = m_dir->filePath(QStringLiteral("R1@1.flv"));
    QFile file(m_file);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("flv");
}

std::unique_ptr<QProcess> TestLinuxOpenFileProbe::holdOpen(const QString &redirection, const QString &path)
{
    auto shell = std::make_unique<QProcess>();
    shell->start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("exec 3%1\"$0\" && echo ready && read line").arg(redirection), path});
    if (!shell->waitForReadyRead(10000) || !shell->readAll().startsWith("ready"))
        return nullptr;
    return shell;
}

void TestLinuxOpenFileProbe::otherProcessHoldingTheFile_data()
{
    QTest::addColumn<QString>("redirection");
    QTest::addColumn<QString>("askedName"); // "same", "link" (a second hard link) or "renamed"
    QTest::addColumn<bool>("written");
    QTest::newRow("reading") << "<"
                             << "same" << false;
    QTest::newRow("appending") << ">>"
                               << "same" << true;
    QTest::newRow("reading and writing") << "<>"
                                         << "same" << true;
    QTest::newRow("written through another link") << ">>"
                                                  << "link" << true;
    QTest::newRow("renamed while written") << ">>"
                                           << "renamed" << true;
    QTest::newRow("read through another link") << "<"
                                               << "link" << false;
}

void TestLinuxOpenFileProbe::otherProcessHoldingTheFile()
{
    QFETCH(QString, redirection);
    QFETCH(QString, askedName);
    QFETCH(bool, written);
    const QString other = m_dir->filePath(QStringLiteral("other.flv"));
    QString opened = m_file;
    QString asked = m_file;
    if (askedName == "link") {
        QCOMPARE(::link(QFile::encodeName(m_file).constData(), QFile::encodeName(other).constData()), 0);
        opened = other;
    }
    auto shell = holdOpen(redirection, opened);
    QVERIFY(shell);
    if (askedName == "renamed") {
        QVERIFY(QFile::rename(m_file, other));
        asked = other;
    }

    LinuxOpenFileProbe probe;
    QCOMPARE(probe.isOpenForWritingElsewhere(asked), written);
    shell->write("done\n");
    QVERIFY(shell->waitForFinished(10000));
    QVERIFY(!probe.isOpenForWritingElsewhere(asked));
}

void TestLinuxOpenFileProbe::writerGoneOrNeverThere()
{
    LinuxOpenFileProbe probe;
    QVERIFY(!probe.isOpenForWritingElsewhere(m_file));
    QVERIFY(!probe.isOpenForWritingElsewhere(m_dir->filePath(QStringLiteral("missing.flv"))));
    QVERIFY(!probe.isOpenForWritingElsewhere(m_dir->path()));
}

void TestLinuxOpenFileProbe::ownWritesDoNotCount()
{
    QFile file(m_file);
    QVERIFY(file.open(QIODevice::Append));
    LinuxOpenFileProbe probe;
    QVERIFY(!probe.isOpenForWritingElsewhere(m_file));
}

QTEST_GUILESS_MAIN(TestLinuxOpenFileProbe)
#include "tst_linuxopenfileprobe.moc"
