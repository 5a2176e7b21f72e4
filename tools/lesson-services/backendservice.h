#pragma once

#include "httpreply.h"
#include "servicecall.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

class BoardStore;
class ServiceState;

// The back end's HTTP endpoints: the admin platform, the course and client
// services, the document service under "/doc/", files under "/files/", the
// shared picture under "/pictures/" and the state view at "/state". Signed
// endpoints refuse a request whose sign does not match with an envelope
// error; every answer of a signed endpoint is an envelope
// {"code": 100, "data": ...} or {"code": <error>, "message": ...}. Clients
// show a refusal's message to the person, so a refusal that a working
// client can meet says in the system's language what to do; a missing or
// bad parameter, a client's own fault, is named for its developer.
class BackendService
{
public:
    // Envelope codes besides success, as the status schema names them.
    enum Code {
        CodeSuccess = 100,
        CodeFail = 102, // the service could not do it (a write failed)
        CodeBadParameter = 11104, // a parameter is missing or wrong
        CodeNotAuthorised = 11114, // the sign does not match
        CodeVideoRegistered = 30001, // the course video was registered before
    };

    static const QString kAdminPath; // "/durazud/service_admin_platform/"

    using Answer = std::function<void(const HttpReply &)>;

    BackendService(ServiceState *state, BoardStore *boards, std::function<QJsonObject()> stateView);

    // Answers the request through answer, at once or, for a route that waits
    // on the disk, later.
    void handle(const HttpRequest &request, const Answer &answer);

private:
    using Handler = std::function<HttpReply(const ServiceCall &)>;
    using LaterHandler = std::function<void(const ServiceCall &, const Answer &)>;
    struct Route
    {
        QByteArray method;
        bool isSigned = true;
        LaterHandler handler;
    };

    void addRoute(const QString &path, const QByteArray &method, Handler handler, bool isSigned = true);
    // A signed route whose handler answers when it is ready.
    void addLaterRoute(const QString &path, const QByteArray &method, LaterHandler handler);
    // A route for every path that starts with prefix.
    void addPrefixRoute(const QString &prefix, const QByteArray &method, Handler handler, bool isSigned);
    static LaterHandler answeringAtOnce(Handler handler);

    void addClassRoutes();
    void addLobbyRoutes();
    void addUploadRoutes();
    void addBoardRoutes();
    void addDocumentRoutes();
    void addFileRoutes();

    static HttpReply success(const QJsonValue &data);
    static HttpReply refuse(int code, const QString &message);
    // A change that could not be kept for a restart: logged and refused.
    static HttpReply keepingFailed(const QString &reason);
    // True, with a CodeBadParameter refusal naming it, when the call lacks one
    // of the text parameters.
    static bool lacks(const ServiceCall &call, const QStringList &names, HttpReply *refusal);
    // True, with a CodeBadParameter refusal, when the text is not a plain name.
    static bool isBadName(const QString &what, const QString &name, HttpReply *refusal);

    // The room's scheduled start and end: the fixture's room, or for any other
    // room the schedule of the fixture's first room.
    QPair<QDateTime, QDateTime> schedule(const QString &roomId) const;
    QString timeText(const QDateTime &time) const;

    // The form's file part of that name with its file name, which must be a
    // plain name; null, with the refusal, otherwise.
    static const FormPart *uploadedFile(const ServiceCall &call, const QString &part, QString *name,
                                        HttpReply *refusal);

    HttpReply servePageImage(const ServiceCall &call);
    HttpReply serveImage(const ServiceCall &call, const QImage &image, const char *format);
    HttpReply writeCourseVideo(const ServiceCall &call);

    ServiceState *m_state;
    BoardStore *m_boards;
    std::function<QJsonObject()> m_stateView;
    QHash<QString, Route> m_routes;
    QList<QPair<QString, Route>> m_prefixRoutes;
    QHash<int, QImage> m_pages; // drawn once per page number
    int m_uploadedDocuments = 0;
};
