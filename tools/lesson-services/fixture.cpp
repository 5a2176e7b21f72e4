#include "fixture.h"

#include "jsonfields.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

namespace {

constexpr qint64 kYearSeconds = 366LL * 24 * 3600;

// Reads every object of the array at key with read; stops at the first fault.
template<typename Item>
void readList(const QJsonObject &root, const QString &key, QList<Item> *list, QString *error,
              const std::function<Item(JsonFields &)> &read)
{
    const QJsonValue value = root.value(key);
    if (!value.isArray()) {
        *error = QStringLiteral("\"%1\" must be an array").arg(key);
        return;
    }
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isObject()) {
            *error = QStringLiteral("\"%1\" must hold objects").arg(key);
            return;
        }
        JsonFields fields(element.toObject(), key, error);
        const Item item = read(fields);
        if (!fields.ok())
            return;
        list->append(item);
    }
}

FixtureUser readUser(JsonFields &fields)
{
    FixtureUser user;
    user.userId = fields.id(QStringLiteral("userId"));
    user.loginName = fields.text(QStringLiteral("loginName"));
    user.nickName = fields.text(QStringLiteral("nickName"));
    user.schoolId = fields.text(QStringLiteral("schoolId"));
    user.role = int(fields.number(QStringLiteral("role"), 1, 2));
    user.gender = int(fields.number(QStringLiteral("gender"), 0, 2));
    user.rtcUid = quint32(fields.number(QStringLiteral("rtcUid"), 1, 0x7fffffff));
    return user;
}

FixtureRoom readRoom(JsonFields &fields)
{
    FixtureRoom room;
    room.roomId = fields.id(QStringLiteral("roomId"));
    room.classCode = fields.text(QStringLiteral("classCode"));
    room.lessonNum = fields.text(QStringLiteral("lessonNum"));
    room.className = fields.text(QStringLiteral("className"));
    room.teacher = fields.text(QStringLiteral("teacher"));
    room.student = fields.text(QStringLiteral("student"));
    room.startOffsetSeconds = fields.number(QStringLiteral("startOffsetSeconds"), -kYearSeconds, kYearSeconds);
    room.durationSeconds = fields.number(QStringLiteral("durationSeconds"), 0, kYearSeconds);
    return room;
}

FixtureDocument readDocument(JsonFields &fields)
{
    FixtureDocument document;
    document.fileId = fields.id(QStringLiteral("fileId"));
    document.owner = fields.text(QStringLiteral("owner"));
    document.fileName = fields.text(QStringLiteral("fileName"));
    document.fileSize = fields.number(QStringLiteral("fileSize"), 0, 0x7fffffff);
    document.pages = int(fields.number(QStringLiteral("pages"), 0, 1000));
    document.createdOffsetSeconds = fields.number(QStringLiteral("createdOffsetSeconds"), -kYearSeconds, 0);
    const QString conversion = fields.text(QStringLiteral("conversion"));
    if (conversion == QLatin1String("converting")) {
        document.conversion = FixtureDocument::Converting;
        document.pollsToConvert = int(fields.number(QStringLiteral("pollsToConvert"), 1, 100));
    } else if (conversion == QLatin1String("failed")) {
        document.conversion = FixtureDocument::Failed;
    } else if (conversion != QLatin1String("ready")) {
        fields.fail(QStringLiteral("conversion"), QStringLiteral("ready, converting or failed"));
    }
    return document;
}

FixtureRecording readRecording(JsonFields &fields)
{
    FixtureRecording recording;
    recording.id = fields.id(QStringLiteral("id"));
    recording.classCode = fields.text(QStringLiteral("classCode"));
    recording.lessonNum = fields.text(QStringLiteral("lessonNum"));
    recording.list = fields.text(QStringLiteral("list"));
    recording.title = fields.text(QStringLiteral("title"));
    recording.file = fields.text(QStringLiteral("file"));
    recording.startOffsetSeconds = fields.number(QStringLiteral("startOffsetSeconds"), -kYearSeconds, kYearSeconds);
    recording.durationSeconds = fields.number(QStringLiteral("durationSeconds"), 0, kYearSeconds);
    return recording;
}

} // namespace

bool Fixture::read(const QByteArray &json, Fixture *fixture, QString *error)
{
    QString fault;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (!document.isObject()) {
        *error = QStringLiteral("the fixture is not a JSON object: %1").arg(parseError.errorString());
        return false;
    }
    const QJsonObject root = document.object();
    Fixture read;
    JsonFields top(root, QStringLiteral("fixture"), &fault);
    read.rtcAppId = top.text(QStringLiteral("rtcAppId"));
    const QJsonObject picture = root.value(QStringLiteral("picture")).toObject();
    JsonFields pictureFields(picture, QStringLiteral("picture"), &fault);
    read.picture.name = pictureFields.id(QStringLiteral("name"));
    read.picture.width = int(pictureFields.number(QStringLiteral("width"), 1, 4096));
    read.picture.height = int(pictureFields.number(QStringLiteral("height"), 1, 4096));
    if (fault.isEmpty())
        readList<FixtureUser>(root, QStringLiteral("users"), &read.users, &fault, readUser);
    if (fault.isEmpty())
        readList<FixtureRoom>(root, QStringLiteral("rooms"), &read.rooms, &fault, readRoom);
    if (fault.isEmpty())
        readList<FixtureDocument>(root, QStringLiteral("documents"), &read.documents, &fault, readDocument);
    if (fault.isEmpty())
        readList<FixtureRecording>(root, QStringLiteral("recordings"), &read.recordings, &fault, readRecording);
    if (!fault.isEmpty()) {
        *error = fault;
        return false;
    }
    *fixture = read;
    return true;
}

const Fixture &Fixture::builtIn()
{
    static const Fixture fixture = [] {
        Q_INIT_RESOURCE(lessonservices);
        QFile file(QStringLiteral(":/lessonservices/fixture.json"));
        Fixture read;
        QString error;
        // The file is part of the build and checked by the tests; a fault in
        // it is a build fault, so it stops the program at once.
        if (!file.open(QIODevice::ReadOnly) || !Fixture::read(file.readAll(), &read, &error))
            qFatal("lesson-services: the built-in fixture does not read: %s", qPrintable(error));
        return read;
    }();
    return fixture;
}

const FixtureUser *Fixture::user(const QString &userId) const
{
    for (const FixtureUser &candidate : users) {
        if (candidate.userId == userId)
            return &candidate;
    }
    return nullptr;
}

const FixtureRoom *Fixture::room(const QString &roomId) const
{
    for (const FixtureRoom &candidate : rooms) {
        if (candidate.roomId == roomId)
            return &candidate;
    }
    return nullptr;
}
