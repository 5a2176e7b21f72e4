#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// Points the client's per-user data folder (XDG_DATA_HOME) and its program
// folder (where the shipped default settings are looked up) at folders of
// a fresh temporary one while it lives, and puts both back afterwards, so no
// test reads or writes the real user's files.
//
// The process-wide log writer flushes at exit: a test that logs through it
// keeps its fixture in a function-level static made before the first line is
// logged, so the folder outlives the writer.
// A test's own data folder that the process-wide log writer may write into
// until the process ends: removed at exit, after the writer's last flush.
// Call it before the writer logs its first line.
void removeAtExit(const QString &folder);

class TestDataHome
{
public:
    TestDataHome();
    ~TestDataHome();
    TestDataHome(const TestDataHome &) = delete;
    TestDataHome &operator=(const TestDataHome &) = delete;

    bool isValid() const { return m_root.isValid(); }
    // The temporary folder that holds both folders below.
    QString root() const { return m_root.path(); }
    // The folder XDG_DATA_HOME names.
    QString dataHome() const;
    // The folder that stands in for the program's own.
    QString appDir() const;
    // A path beside both for the test's own files (a service's data, say).
    QString filePath(const QString &name) const { return m_root.filePath(name); }

    // Puts the defaults the program ships with in the program folder, as an
    // installation has them; call it before the user's settings are first used
    // (they are seeded from these once).
    bool installShippedDefaults() const;

    // The user's settings let the HTTP client reach a local plain-HTTP server,
    // and name it as the service host when baseUrl is given.
    void useLocalService(const QString &baseUrl = QString()) const;
    // The same for the settings file of a client started as a process.
    static void useLocalService(const QString &settingsFile, const QString &baseUrl);

private:
    QTemporaryDir m_root;
    QByteArray m_previousDataHome;
    bool m_hadDataHome = false;
};
