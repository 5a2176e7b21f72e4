/*
 * Routes each HTTP request of the lesson back end to its handler and builds the JSON envelopes the
 * handlers answer with. The constructor fills two route tables, one by exact path and one by path
 * prefix. handle() then finds the route, checks the method, parses the request, checks the sign
 * where the route is signed, and only then runs the handler. Handlers that return a reply are
 * wrapped to call the answer callback, so they take the same path as those that answer later.
 */
#include "backendservice.h"

#include "servicelog.h"
#include "servicestate.h"
#include "storednames.h"

#include <QJsonDocument>
#include <QJsonObject>

const QString BackendService::kAdminPath = QStringLiteral("/durazud/service_admin_platform/");

BackendService::BackendService(ServiceState *state, BoardStore *boards, std::function<QJsonObject()> stateView)
    : m_state(state)
    , m_boards(boards)
    , m_stateView(std::move(stateView))
{
    // The handlers these calls register capture this, so the service must outlive every call it
    // handles.
    addClassRoutes();
    addLobbyRoutes();
    addUploadRoutes();
    addBoardRoutes();
    addDocumentRoutes();
    addFileRoutes();
}

void BackendService::addRoute(const QString &path, const QByteArray &method, Handler handler, bool isSigned)
{
    // Inserting replaces an earlier route of the same path, so a path has one method and one
    // handler.
    m_routes.insert(path, Route {method, isSigned, answeringAtOnce(std::move(handler))});
}

void BackendService::addLaterRoute(const QString &path, const QByteArray &method, LaterHandler handler)
{
    m_routes.insert(path, Route {method, true, std::move(handler)});
}

void BackendService::addPrefixRoute(const QString &prefix, const QByteArray &method, Handler handler, bool isSigned)
{
    m_prefixRoutes.append(qMakePair(prefix, Route {method, isSigned, answeringAtOnce(std::move(handler))}));
}

BackendService::LaterHandler BackendService::answeringAtOnce(Handler handler)
{
    return [handler = std::move(handler)](const ServiceCall &call, const Answer &answer) {
        answer(handler(call));
    };
}

void BackendService::handle(const HttpRequest &request, const Answer &answer)
{
    const QString path = request.path();
    // Points into the route tables, which must therefore not change while the handler runs.
    const Route *route = nullptr;
    const auto exact = m_routes.constFind(path);
    if (exact != m_routes.constEnd()) {
        route = &exact.value();
    } else {
        // Prefixes are tried in the order they were added and the first match wins, so a longer
        // prefix has to be added before a shorter one that covers it.
        for (const auto &prefix : m_prefixRoutes) {
            if (path.startsWith(prefix.first)) {
                route = &prefix.second;
                break;
            }
        }
    }
    if (!route)
        return answer(HttpReply::text(404, "no such endpoint: " + path.toUtf8()));
    if (request.method != route->method)
        return answer(HttpReply::text(405, "use " + route->method));

    ServiceCall call;
    QString error;
    // Parsing comes before the sign check, which needs the parsed call; a signed route reports a
    // parse error as an envelope, an unsigned one as plain text.
    if (!ServiceCall::read(request, &call, &error))
        return answer(route->isSigned ? refuse(CodeBadParameter, error) : HttpReply::text(400, error.toUtf8()));
    if (route->isSigned && !call.isSignedWith(m_state->settings().appId, m_state->settings().appKey))
        return answer(refuse(CodeNotAuthorised, QStringLiteral("请求的签名与服务不符，请检查客户端的服务密钥设置")));
    route->handler(call, answer);
}

HttpReply BackendService::success(const QJsonValue &data)
{
    const QJsonObject envelope {{QStringLiteral("code"), CodeSuccess},
                                {QStringLiteral("message"), QStringLiteral("success")},
                                {QStringLiteral("data"), data}};
    return HttpReply::json(QJsonDocument(envelope).toJson(QJsonDocument::Compact));
}

HttpReply BackendService::refuse(int code, const QString &message)
{
    const QJsonObject envelope {{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
    return HttpReply::json(QJsonDocument(envelope).toJson(QJsonDocument::Compact));
}

HttpReply BackendService::keepingFailed(const QString &reason)
{
    qCWarning(lcServices).noquote() << "a change is not kept:" << reason;
    return refuse(CodeFail, QStringLiteral("服务器暂时无法保存，请稍后再试"));
}

bool BackendService::lacks(const ServiceCall &call, const QStringList &names, HttpReply *refusal)
{
    // Stops at the first missing name, so a refusal names one parameter even when several are
    // absent; an empty text counts as missing.
    for (const QString &name : names) {
        if (!call.hasText(name) || call.text(name).isEmpty()) {
            *refusal = refuse(CodeBadParameter, QStringLiteral("missing parameter %1").arg(name));
            return true;
        }
    }
    return false;
}

bool BackendService::isBadName(const QString &what, const QString &name, HttpReply *refusal)
{
    if (isPlainName(name))
        return false;
    *refusal = refuse(CodeBadParameter, QStringLiteral("%1 is not a plain name").arg(what));
    return true;
}

QPair<QDateTime, QDateTime> BackendService::schedule(const QString &roomId) const
{
    const FixtureRoom *room = m_state->fixture().room(roomId);
    // With no rooms in the fixture at all, room stays null and the schedule has zero length: start
    // and end are equal.
    if (!room && !m_state->fixture().rooms.isEmpty())
        room = &m_state->fixture().rooms.first();
    const QDateTime start = m_state->fromStart(room ? room->startOffsetSeconds : 0);
    return qMakePair(start, start.addSecs(room ? room->durationSeconds : 0));
}

const FormPart *BackendService::uploadedFile(const ServiceCall &call, const QString &part, QString *name,
                                             HttpReply *refusal)
{
    const FormPart *file = call.file(part);
    if (!file) {
        *refusal = refuse(CodeBadParameter, QStringLiteral("missing file part %1").arg(part));
        return nullptr;
    }
    *name = QString::fromUtf8(file->fileName);
    // The name is already written when it is refused, so a caller goes by the returned pointer and
    // not by the name.
    return isBadName(QStringLiteral("the file name"), *name, refusal) ? nullptr : file;
}

QString BackendService::timeText(const QDateTime &time) const
{
    // Without an AM/PM mark, hh counts 24 hours, as in 14:07:09; the text carries no time zone.
    return time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}
