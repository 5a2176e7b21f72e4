/*
 * Keeps a request's parameters as an ordered list of tagged records and renders it either as a
 * JSON object or as a multipart form body. The add methods return the list itself, so calls can be
 * chained. Both renderers only read the records, so the same list can be rendered again for a
 * repeated request.
 */
#include "http/nyhttpparams.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonArray>

#include <memory>

nyHttpParams &nyHttpParams::addText(const QString &name, const QString &value, bool flag)
{
    append(nyHttpParam {HttpParamText, name, value, QByteArray(), flag});
    return *this;
}

nyHttpParams &nyHttpParams::addFile(const QString &name, const QString &filePath)
{
    append(nyHttpParam {HttpParamFile, name, filePath, QByteArray(), false});
    return *this;
}

nyHttpParams &nyHttpParams::addBytes(const QString &name, const QString &fileName, const QByteArray &bytes)
{
    append(nyHttpParam {HttpParamBytes, name, fileName, bytes, false});
    return *this;
}

QJsonObject nyHttpParams::toJsonObject(bool skipFiles) const
{
    QJsonObject object;
    for (const nyHttpParam &param : *this) {
        // Only parameters that hold a path are skipped; a bytes parameter stays, with its file
        // name as the value and its bytes left out.
        if (skipFiles && param.kind == HttpParamFile)
            continue;
        // A value "7" named ids gives {"ids":["7"]} with the flag and {"ids":"7"} without; it
        // stays text either way.
        object.insert(param.name, param.flag ? QJsonValue(QJsonArray {param.value}) : QJsonValue(param.value));
    }
    return object;
}

namespace {
// A quote or line break in a name would end the header value early; the
// server would then read a different field than the one sent.
QString headerSafe(QString text)
{
    return text.replace(QLatin1Char('"'), QLatin1String("%22"))
        .replace(QLatin1Char('\r'), QLatin1String("%0D"))
        .replace(QLatin1Char('\n'), QLatin1String("%0A"));
}
} // namespace

QHttpMultiPart *nyHttpParams::toMultiPart() const
{
    auto *multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const nyHttpParam &param : *this) {
        QHttpPart part;
        const QString name = headerSafe(param.name);
        if (param.kind == HttpParamText) {
            part.setHeader(QNetworkRequest::ContentDispositionHeader,
                           QStringLiteral("form-data; name=\"%1\"").arg(name));
            part.setBody(param.value.toUtf8());
        } else {
            const QString fileName = headerSafe(QFileInfo(param.value).fileName());
            // Both places are filled in one pass; chained arg() calls would also scan the inserted
            // name, where a "%1" would count as a place marker.
            part.setHeader(QNetworkRequest::ContentDispositionHeader,
                           QStringLiteral("form-data; name=\"%1\"; filename=\"%2\"").arg(name, fileName));
            if (param.kind == HttpParamBytes) {
                part.setBody(param.bytes);
            } else {
                auto file = std::make_unique<QFile>(param.value);
                if (file->open(QIODevice::ReadOnly)) {
                    // The part keeps only a pointer to the device, so the file must live as long
                    // as the body that reads it.
                    file->setParent(multiPart);
                    part.setBodyDevice(file.release());
                }
            }
        }
        multiPart->append(part);
    }
    return multiPart;
}
