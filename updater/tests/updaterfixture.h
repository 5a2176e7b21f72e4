#pragma once

#include <QMap>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A product folder in a temporary folder, holding a stand-in client under a
// name unique to the test, copies of tcupdate and its settings, and the
// folders an updater run uses: data (XDG_DATA_HOME), config, temporary files
// (TMPDIR and XDG_RUNTIME_DIR, where local servers and segment keys live)
// and logs. The test's own process points both at the same folder, so that
// its servers and segments meet the updater's.
class UpdaterFixture
{
public:
    UpdaterFixture();
    ~UpdaterFixture();

    bool isValid() const { return m_valid; }

    // Copies the stand-in program under the unique name, tcupdate and the
    // default settings into the product folder.
    bool installProduct(const QString &standIn);
    void writeConfig(const QByteArray &ini) const;

    QString root() const { return m_dir.path(); }
    QString productDir() const { return m_dir.filePath(QStringLiteral("product")); }
    QString productProgram() const { return productDir() + QLatin1Char('/') + m_programName; }
    QString programName() const { return m_programName; }
    QString updater() const { return productDir() + QStringLiteral("/tcupdate"); }
    QString logsDir() const { return m_dir.filePath(QStringLiteral("logs")); }
    QString dataDir() const { return m_dir.filePath(QStringLiteral("data/tcupdate")); }
    QString backupDir() const { return dataDir() + QStringLiteral("/product_backup"); }
    QString defaultLogsDir() const { return m_dir.filePath(QStringLiteral("data/TavroClient/logs/tcupdate")); }

    // The eleven items of a valid command line; an override replaces an
    // item's value, and a null value leaves the item out.
    QStringList arguments(const QMap<QString, QString> &overrides = {}) const;
    QProcessEnvironment environment() const;
    // Runs the given program (tcupdate of the product folder by default)
    // and returns its exit status; -2 when it did not end in time.
    int run(const QStringList &arguments, int timeoutMs = 60000, const QString &program = QString()) const;

    // Every log file's text, by file name order, from the given and the
    // default log folder.
    QStringList logs() const;
    QString allLogs() const { return logs().join(QLatin1Char('\n')); }
    // Waits up to timeoutMs for some log to hold the text, or a match.
    bool waitForLog(const QString &text, int timeoutMs = 30000) const;
    bool waitForLog(const QRegularExpression &pattern, int timeoutMs = 30000) const;

    static QString base64(const QString &text);

private:
    QTemporaryDir m_dir;
    QString m_programName;
    QByteArray m_savedTmpDir;
    QByteArray m_savedRuntimeDir;
    bool m_valid = false;
};
