#pragma once

#include <QList>
#include <QString>

class LessonServices;
struct FixtureUser;

// One "GROUP/KEY=VALUE" a staged client's settings file gets, for every
// client or, written "ROLE:GROUP/KEY=VALUE", for the clients of one role.
struct ClientSetting
{
    QString role; // empty: every client
    QString group;
    QString key;
    QString value;

    // False with a reason for a text of another form.
    static bool parse(const QString &text, ClientSetting *setting, QString *error);
};

// Lays out a folder from which one client runs against the services, as
// one of the fixture's people: a copy of the program and of the files the
// build places beside it, the lobby page with a start.js that logs in as
// the role's account and enters the lesson, the settings file pointing at
// the services, an empty data folder ("DIR/data", the client's
// XDG_DATA_HOME) and, for the teacher, the current-document file naming the
// teacher's ready document, so that the class opens on it.
class ClientStager
{
public:
    struct Options
    {
        QString programPath; // the built OrbiClient
        QString pagePackageDir; // the lobby page's "dist" folder
        QList<ClientSetting> settings;
    };

    // The files the build places beside the program that a copy needs too.
    static const QStringList kFilesBeside;
    static constexpr const char *kShippedSettings = "config/setting.ini";

    ClientStager(const LessonServices &services, const Options &options);

    // "DIR:ROLE" split at its last colon; ROLE is "teacher" or "student".
    static bool parseTarget(const QString &text, QString *dir, QString *role, QString *error);

    // False with a reason when a file cannot be read or written. Each file
    // is replaced whole or not at all (saveWholeFile): a stage that cannot
    // finish (a full disk) leaves every file whole.
    bool stage(const QString &dir, const QString &role, QString *error) const;

    // Where a client staged in dir keeps its per-user data.
    static QString dataDir(const QString &dir);

private:
    bool copyProgram(const QString &dir, QString *error) const;
    bool writePage(const QString &dir, const FixtureUser &user, QString *error) const;
    bool writeSettings(const QString &dir, const QString &role, QString *error) const;
    bool writeCurrentDocument(const QString &dir, const FixtureUser &teacher, QString *error) const;

    const LessonServices &m_services;
    Options m_options;
};
