#include "servicecall.h"

#include "http/tavrohttp.h"

#include <QJsonDocument>

bool ServiceCall::read(const HttpRequest &request, ServiceCall *call, QString *error)
{
    ServiceCall read;
    read.m_request = request;
    if (request.method == "POST") {
        const QByteArray type = request.header("Content-Type").trimmed().toLower();
        if (type.startsWith("application/json")) {
            QJsonParseError parseError;
            const QJsonDocument document = QJsonDocument::fromJson(request.body, &parseError);
            if (!document.isObject()) {
                *error = QStringLiteral("the body is not a JSON object");
                return false;
            }
            read.m_params = document.object();
        } else {
            QList<FormPart> parts;
            if (!readFormData(request.header("Content-Type"), request.body, &parts)) {
                *error = QStringLiteral("the body is neither JSON nor form data");
                return false;
            }
            read.m_isForm = true;
            for (const FormPart &part : parts) {
                if (part.isFile)
                    read.m_files.append(part);
                else
                    read.m_params.insert(QString::fromUtf8(part.name), QString::fromUtf8(part.body));
            }
        }
    }
    *call = read;
    return true;
}

QString ServiceCall::text(const QString &name) const
{
    if (m_params.contains(name))
        return m_params.value(name).toString();
    return m_request.query().queryItemValue(name, QUrl::FullyDecoded);
}

bool ServiceCall::hasText(const QString &name) const
{
    return m_params.value(name).isString() || m_request.query().hasQueryItem(name);
}

const FormPart *ServiceCall::file(const QString &name) const
{
    for (const FormPart &part : m_files) {
        if (part.name == name.toUtf8())
            return &part;
    }
    return nullptr;
}

bool ServiceCall::isSignedWith(const QString &appId, const QString &appKey) const
{
    const QString sentAppId = QString::fromUtf8(m_request.header("appId"));
    const QString code = QString::fromUtf8(m_request.header("code"));
    const QString sign = QString::fromUtf8(m_request.header("sign"));
    if (sentAppId != appId || code.isEmpty() || sign.isEmpty())
        return false;
    QList<QJsonObject> candidates {m_params};
    if (!m_files.isEmpty()) {
        QJsonObject withNames = m_params;
        for (const FormPart &part : m_files)
            withNames.insert(QString::fromUtf8(part.name), QString::fromUtf8(part.fileName));
        candidates.append(withNames);
    }
    for (const QJsonObject &params : candidates) {
        if (requestSign(params, appId, code, appKey) == sign)
            return true;
    }
    return false;
}
