#include "http/managerhttp.h"

#include "http/managerurl.h"
#include "sdkconfig.h"
#include "sdkruntime.h"
#include "services/diagnosticslog.h"
#include "services/httptrace.h"
#include "services/serverstate.h"
#include "v3/listener/connectmanagerlistener.h"
#include "v3/manager/replycheck.h"
#include "v3/manager/requestkind.h"

#include "vqmediasdk/receiptlistener.h"

namespace zorvi {

ManagerHttp::ManagerHttp(ManagerRegistry &registry, ServerState &servers, DiagnosticsLog &diagnostics)
    : m_registry(registry)
    , m_servers(servers)
    , m_diagnostics(diagnostics)
{ }

std::string ManagerHttp::url(const char *path) const
{
    return managerBaseUrl(m_servers) + path;
}

HttpResult ManagerHttp::post(const std::string &url, const std::string &body) const
{
    return HttpClient::getInstance().postJson(url, body, sdkConfig().requestTimeoutSec);
}

std::string ManagerHttp::sessionToken() const
{
    ConnectManagerListener *connection = m_registry.connectCalls;
    return connection ? connection->getSession().session_token : std::string();
}

void ManagerHttp::logTrace(unsigned type, const std::string &body, const HttpResult &result, bool withError) const
{
    m_diagnostics.logError(type, HttpTrace::ofPost(body, result, withError).toJson());
}

void ManagerHttp::transferFailed(unsigned type, const std::string &body, const HttpResult &result) const
{
    m_servers.rotateHttpServer();
    logTrace(type, body, result, true);
}

void ManagerHttp::checkSession(const std::string &replyBody, const std::string &sessionToken) const
{
    if (ConnectManagerListener *connection = m_registry.connectCalls)
        connection->checkHttp(replyBody, sessionToken);
}

void ManagerHttp::replyRefused(unsigned type, const std::string &body, const HttpResult &result,
                               const std::string &sessionToken) const
{
    checkSession(result.body, sessionToken);
    logTrace(type, body, result, false);
}

void ManagerHttp::sendConfirmed(const char *logFile, const RequestKind &kind, const std::string &body,
                                const std::string &sessionToken, ReceiptListener *listener) const
{
    const HttpResult result = post(url(kind.path), body);
    const bool answered = result.ok && !result.body.empty();
    if (answered && ReplyCheck(result.body) == 0) {
        logLine(logFile, __LINE__, kind.function, kind.successText);
        if (listener)
            listener->onSuccess();
        return;
    }
    if (answered) {
        replyRefused(kind.errorType, body, result, sessionToken);
        logLine(logFile, __LINE__, kind.function, kind.failureText + result.body);
        if (listener)
            listener->onError(result.body);
        return;
    }
    transferFailed(kind.errorType, body, result);
    logLine(logFile, __LINE__, kind.function, kind.failureText + result.toString());
    if (listener)
        listener->onError();
}

} // namespace zorvi
