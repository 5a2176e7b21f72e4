#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

class QHttpMultiPart;
class QObject;

enum nyHttpParamKind {
    HttpParamText = 0, // value is the text
    HttpParamFile = 1, // value is the path of a local file, streamed as a file part
    HttpParamBytes = 2, // value is a file name; bytes is the part's body
};

// One request parameter.
struct nyHttpParam
{
    int kind = HttpParamText;
    QString name;
    QString value;
    QByteArray bytes;
    // The JSON member becomes a one-element array holding value.
    bool flag = false;
};

// The parameters of one request, in the order they are sent.
class nyHttpParams : public QList<nyHttpParam>
{
public:
    nyHttpParams &addText(const QString &name, const QString &value, bool flag = false);
    nyHttpParams &addFile(const QString &name, const QString &filePath);
    nyHttpParams &addBytes(const QString &name, const QString &fileName, const QByteArray &bytes);

    // Each parameter as a member (a later name replaces an earlier one);
    // file parameters hold their path, or are left out when skipFiles is set.
    QJsonObject toJsonObject(bool skipFiles) const;

    // A multipart/form-data body with one part per parameter. A file that
    // cannot be opened gives a part with an empty body. The caller owns it.
    QHttpMultiPart *toMultiPart() const;
};
