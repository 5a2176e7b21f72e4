// What clients send up: log archives, course videos in resumable pieces with
// their registration, and courseware documents.
#include "backendservice.h"

#include "servicestate.h"
#include "storednames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace {

// Uploaded documents convert to this many pages over this many status polls.
constexpr int kUploadedPages = 2;
constexpr int kUploadedPolls = 2;

} // namespace

void BackendService::addUploadRoutes()
{
    addRoute(kAdminPath + QStringLiteral("uploadLog"), "POST", [this](const ServiceCall &call) {
        HttpReply refusal;
        QString name;
        // A null result means that refusal has been filled in and is the answer; otherwise name
        // holds the file name to store under.
        const FormPart *file = uploadedFile(call, QStringLiteral("file"), &name, &refusal);
        if (!file)
            return refusal;
        QString error;
        if (!saveWholeFile(m_state->dataPath(QStringLiteral("logs/") + name), file->body, &error))
            return refuse(CodeFail, error);
        // Journaled only after the save has succeeded, so an archive that could not be stored
        // leaves no entry.
        m_state->journal(QStringLiteral("logs"),
                         QJsonObject {{QStringLiteral("name"), name},
                                      {QStringLiteral("date"), call.text("date")},
                                      {QStringLiteral("size"), file->body.size()}});
        return success(QJsonObject {{QStringLiteral("fileName"), name}});
    });

    addRoute(kAdminPath + QStringLiteral("queryCourseVideoInfo"), "POST", [this](const ServiceCall &call) {
        HttpReply refusal;
        if (lacks(call, {QStringLiteral("roomId"), QStringLiteral("names")}, &refusal))
            return refusal;
        m_state->journal(QStringLiteral("courseVideoRequests"),
                         QJsonObject {{QStringLiteral("op"), QStringLiteral("query")},
                                      {QStringLiteral("roomId"), call.text("roomId")},
                                      {QStringLiteral("names"), call.text("names")}});
        QJsonArray held;
        // The answer keeps the order of the request, one entry per name: "a.mp4,b.mp4" gives two.
        // Split keeps empty parts, so a trailing comma adds an entry with an empty name.
        for (const QString &name : call.text("names").split(QLatin1Char(','))) {
            // value returns a default entry for an unknown key without inserting it, so a query
            // doesn't create videos. The held count it reports is the offset at which
            // writeCourseVideo accepts the next piece.
            const ServiceState::CourseVideo video
                = m_state->courseVideos().value(ServiceState::courseVideoKey(call.text("roomId"), name));
            held.append(QJsonObject {{QStringLiteral("name"), name}, {QStringLiteral("offset"), video.held}});
        }
        return success(held);
    });

    addRoute(kAdminPath + QStringLiteral("uploadCourseVideo"), "POST",
             [this](const ServiceCall &call) { return writeCourseVideo(call); });

    addRoute(kAdminPath + QStringLiteral("uploadCourseVideoInfo"), "POST", [this](const ServiceCall &call) {
        HttpReply refusal;
        if (lacks(call, {QStringLiteral("roomId"), QStringLiteral("size"), QStringLiteral("name")}, &refusal))
            return refusal;
        if (isBadName(QStringLiteral("roomId"), call.text("roomId"), &refusal)
            || isBadName(QStringLiteral("name"), call.text("name"), &refusal))
            return refusal;
        // toLongLong gives 0 for text that is not a number, and 0 is a valid size, so only the
        // flag tells the two apart.
        bool sizeOk = false;
        const qint64 size = call.text("size").toLongLong(&sizeOk);
        if (!sizeOk || size < 0)
            return refuse(CodeBadParameter, QStringLiteral("size is not a byte count"));
        // The index operator creates the entry when it is absent, which is why the checks come
        // first. Pieces and registration share this entry under the same key, so either may arrive
        // first.
        ServiceState::CourseVideo &video
            = m_state->courseVideos()[ServiceState::courseVideoKey(call.text("roomId"), call.text("name"))];
        // A second registration is refused before anything is assigned, so the size and isLast of
        // the first one stand.
        if (video.registered)
            return refuse(CodeVideoRegistered, QStringLiteral("the video is registered already"));
        video.roomId = call.text("roomId");
        video.registered = true;
        video.size = size;
        video.isLast = call.text("isLast") == QLatin1String("1");
        return success(QJsonObject {{QStringLiteral("name"), call.text("name")}});
    });

    addRoute(QStringLiteral("/doc/uploadClassFileNewHtml"), "POST", [this](const ServiceCall &call) {
        HttpReply refusal;
        QString name;
        // Both checks write to the same refusal, and the upload is looked at only when userId is
        // there. Either failure leaves file null, so one test below covers both.
        const FormPart *file = lacks(call, {QStringLiteral("userId")}, &refusal)
            ? nullptr
            : uploadedFile(call, QStringLiteral("file"), &name, &refusal);
        if (!file)
            return refusal;
        FixtureDocument document;
        // The number is padded to four digits: a counter at 11 becomes 12 and gives "U0012"; after
        // 9999 the id just grows longer. The counter moves before the save, so a failed save uses
        // up its id. The id is also the folder name, which keeps two uploads of the same file name
        // apart.
        document.fileId = QStringLiteral("U%1").arg(++m_uploadedDocuments, 4, 10, QLatin1Char('0'));
        QString error;
        if (!saveWholeFile(m_state->dataPath(QStringLiteral("documents/%1/%2").arg(document.fileId, name)), file->body,
                           &error))
            return refuse(CodeFail, error);
        // The record is completed and appended only after the file is on disk, so a failed save
        // adds no document to the library.
        document.owner = call.text("userId");
        document.fileName = name;
        document.fileSize = file->body.size();
        document.pages = kUploadedPages;
        document.conversion = FixtureDocument::Converting;
        document.pollsToConvert = kUploadedPolls;
        // Stored relative to the service's start, in the unit fromStart takes. The division drops
        // the fraction: 90,500 ms after the start gives 90.
        document.createdOffsetSeconds = (m_state->nowMs() - m_state->fromStart(0).toMSecsSinceEpoch()) / 1000;
        m_state->documents().append(ServiceState::DocumentRecord {document, 0});
        m_state->journal(QStringLiteral("documentUploads"),
                         QJsonObject {{QStringLiteral("fileId"), document.fileId},
                                      {QStringLiteral("userId"), document.owner},
                                      {QStringLiteral("name"), name},
                                      {QStringLiteral("size"), document.fileSize}});
        // The library dialog takes the first element of a list as the new file's id.
        return success(QJsonArray {document.fileId});
    });
}

// Appends one piece to a course video. The entry's held count is the authority on how much is
// stored: it moves only after the piece is written and flushed, so a client can send a failed
// piece again at the same offset.
HttpReply BackendService::writeCourseVideo(const ServiceCall &call)
{
    HttpReply refusal;
    QString name;
    const QString roomId = call.text("roomId");
    const FormPart *file = lacks(call, {QStringLiteral("roomId"), QStringLiteral("offset")}, &refusal)
            || isBadName(QStringLiteral("roomId"), roomId, &refusal)
        ? nullptr
        : uploadedFile(call, QStringLiteral("file"), &name, &refusal);
    if (!file)
        return refusal;
    bool offsetOk = false;
    const qint64 offset = call.text("offset").toLongLong(&offsetOk);
    // The first piece creates the entry. video refers into the container and is used to the end,
    // so nothing in between may insert or remove entries.
    ServiceState::CourseVideo &video = m_state->courseVideos()[ServiceState::courseVideoKey(roomId, name)];
    // A piece continues exactly where the stored part ends; anything else
    // would leave a gap or a doubled range in the file.
    if (!offsetOk || offset != video.held)
        return refuse(
            CodeBadParameter,
            QStringLiteral("offset %1 does not continue the %2 bytes held").arg(call.text("offset")).arg(video.held));
    // With 1000 bytes held, a piece of 500 at offset 1000 is taken and held becomes 1500. Sending
    // it again at 1000 is refused, and the message names the 1500 bytes to go on from.
    video.roomId = roomId;
    const QString path = m_state->courseVideoPath(roomId, name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Opened below as ReadWrite because WriteOnly alone would empty the file and lose the earlier
    // pieces. The steps are chained so that the first failure stops the rest.
    QFile stored(path);
    // resize cuts what an earlier run left beyond the part held now.
    const bool written = stored.open(QIODevice::ReadWrite) && stored.resize(offset) && stored.seek(offset)
        && stored.write(file->body) == file->body.size() && stored.flush();
    if (!written) {
        // Taken before the resize, which can replace the error text.
        const QString reason = stored.errorString();
        // Drops whatever part of the piece reached the file, back to the length that held still
        // states.
        stored.resize(offset);
        return refuse(CodeFail, QStringLiteral("cannot store the piece: %1").arg(reason));
    }
    video.held = offset + file->body.size();
    m_state->journal(QStringLiteral("courseVideoRequests"),
                     QJsonObject {{QStringLiteral("op"), QStringLiteral("piece")},
                                  {QStringLiteral("roomId"), roomId},
                                  {QStringLiteral("name"), name},
                                  {QStringLiteral("offset"), offset},
                                  {QStringLiteral("size"), file->body.size()}});
    return success(QJsonObject {{QStringLiteral("offset"), video.held}});
}
