#include "utility/updaterlog.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestUpdaterLog : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void debugEntryBytes();
    void levelPrefixes_data();
    void levelPrefixes();
    void defaultFolder_data();
    void defaultFolder();
    void givenFolderUsedAsItIs();
    void twoProcessesWriteTwoFiles();

private:
    // The files of the folder, oldest name first.
    static QStringList logFiles(const QString &folder);
    static QByteArray logOf(const QString &folder);

    std::unique_ptr<QTemporaryDir> m_dataHome;
    QByteArray m_savedDataHome;
};

void TestUpdaterLog::init()
{
    m_dataHome = std::make_unique<QTemporaryDir>();
    m_savedDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome->path()));
}

void TestUpdaterLog::cleanup()
{
    uninstallUpdaterLog();
    qputenv("XDG_DATA_HOME", m_savedDataHome);
}

QStringList TestUpdaterLog::logFiles(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

QByteArray TestUpdaterLog::logOf(const QString &folder)
{
    const QStringList files = logFiles(folder);
    if (files.size() != 1)
        return "<" + QByteArray::number(files.size()) + " files>";
    QFile file(QDir(folder).filePath(files.first()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void TestUpdaterLog::debugEntryBytes()
{
    QTemporaryDir folder;
    const QDateTime before = QDateTime::currentDateTime();
    installUpdaterLog(folder.path());
    qDebug("upgrade server listening.");
    uninstallUpdaterLog();

    const QStringList files = logFiles(folder.path());
    QCOMPARE(files.size(), 1);
    const QRegularExpression name(
        QStringLiteral("^tcupdate_%1_(\\d{14})\\.log$").arg(QCoreApplication::applicationPid()));
    const QRegularExpressionMatch named = name.match(files.first());
    QVERIFY2(named.hasMatch(), qPrintable(files.first()));
    const QDateTime started = QDateTime::fromString(named.captured(1), QStringLiteral("yyyyMMddhhmmss"));
    QVERIFY(qAbs(started.secsTo(before)) <= 2);

    // No source context: empty file and function, line 0; CR LF, then LF.
    const QByteArray bytes = logOf(folder.path());
    const QRegularExpression entry(
        QStringLiteral("^Debug: upgrade server listening\\. \\(:0, \\) "
                       "(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}) (\\S+)\r\n\n$"));
    const QRegularExpressionMatch match = entry.match(QString::fromUtf8(bytes));
    QVERIFY2(match.hasMatch(), bytes.constData());
    const QDateTime written = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    QVERIFY(qAbs(written.secsTo(before)) <= 2);
    QCOMPARE(match.captured(2), written.toString(QStringLiteral("ddd")));
}

void TestUpdaterLog::levelPrefixes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("prefix");
    QTest::newRow("info") << int(QtInfoMsg) << QByteArray("Info: ");
    QTest::newRow("warning") << int(QtWarningMsg) << QByteArray("Warning: ");
    QTest::newRow("critical") << int(QtCriticalMsg) << QByteArray("Critical: ");
}

void TestUpdaterLog::levelPrefixes()
{
    QFETCH(int, type);
    QFETCH(QByteArray, prefix);
    QTemporaryDir folder;
    installUpdaterLog(folder.path());
    // A "%2" in the message is kept as it is, never filled in.
    switch (type) {
    case QtInfoMsg:
        qInfo("done 100%%2");
        break;
    case QtWarningMsg:
        qWarning("done 100%%2");
        break;
    default:
        qCritical("done 100%%2");
        break;
    }
    uninstallUpdaterLog();
    QVERIFY2(logOf(folder.path()).startsWith(prefix + "done 100%2 (:0, ) "), logOf(folder.path()).constData());
}

void TestUpdaterLog::defaultFolder_data()
{
    QTest::addColumn<QString>("logDirPath");
    QTest::newRow("none given") << QString();
    QTest::newRow("given folder missing") << QStringLiteral("/nonexistent-orbi-logs");
}

void TestUpdaterLog::defaultFolder()
{
    QFETCH(QString, logDirPath);
    installUpdaterLog(logDirPath);
    qInfo("to the default folder");
    uninstallUpdaterLog();
    // The parent of the application data folder, which lies in XDG_DATA_HOME.
    const QString expected = m_dataHome->path() + QStringLiteral("/TavroClient/logs/tcupdate");
    QVERIFY(logOf(expected).startsWith("Info: to the default folder"));
    QVERIFY(!QFileInfo::exists(QStringLiteral("/nonexistent-orbi-logs")));
}

void TestUpdaterLog::givenFolderUsedAsItIs()
{
    QTemporaryDir folder;
    installUpdaterLog(folder.path());
    qInfo("to the given folder");
    QVERIFY(updaterLogFilePath().startsWith(folder.path() + QLatin1Char('/')));
    uninstallUpdaterLog();
    QVERIFY(updaterLogFilePath().isEmpty());
    QVERIFY(logOf(folder.path()).startsWith("Info: to the given folder"));
    QVERIFY(!QFileInfo::exists(m_dataHome->path() + QStringLiteral("/TavroClient")));
}

void TestUpdaterLog::twoProcessesWriteTwoFiles()
{
    QTemporaryDir folder;
    QProcess first;
    QProcess second;
    first.start(QStringLiteral(LOG_HELPER), {folder.path()});
    second.start(QStringLiteral(LOG_HELPER), {folder.path()});
    QVERIFY(first.waitForStarted(30000) && second.waitForStarted(30000));
    const QList<qint64> pids {first.processId(), second.processId()};
    QVERIFY(first.waitForFinished(30000) && second.waitForFinished(30000));
    const QStringList files = logFiles(folder.path());
    QCOMPARE(files.size(), 2);
    for (const qint64 pid : pids)
        QVERIFY2(files.filter(QStringLiteral("tcupdate_%1_").arg(pid)).size() == 1, qPrintable(files.join(' ')));
}

QTEST_GUILESS_MAIN(TestUpdaterLog)
#include "tst_updaterlog.moc"
