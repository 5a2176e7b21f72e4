#pragma once

#include "formdata.h"
#include "httprequest.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// One request to a back-end endpoint with its parameters read: the members
// of a JSON body, the text parts of a form (with its file parts beside), or
// the query of a GET.
class ServiceCall
{
public:
    // False with a reason when a body the endpoint needs does not read: a
    // POST that is neither a JSON object nor form data.
    static bool read(const HttpRequest &request, ServiceCall *call, QString *error);

    const HttpRequest &request() const { return m_request; }
    bool isForm() const { return m_isForm; }

    // A text parameter (body member or query item); empty when absent or not
    // a text.
    QString text(const QString &name) const;
    bool hasText(const QString &name) const;
    // The first file part of that name, or null.
    const FormPart *file(const QString &name) const;

    // True when the request carries a sign made with this key over its
    // parameters (see requestSign). A form's file part is signed by its file
    // name when the client sent it from memory and not at all when it came
    // from disk; the part alone cannot tell which, so either form passes.
    bool isSignedWith(const QString &appId, const QString &appKey) const;

private:
    HttpRequest m_request;
    bool m_isForm = false;
    QJsonObject m_params;
    QList<FormPart> m_files;
};
