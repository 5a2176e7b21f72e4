// The document service's status and image size answers, read from any
// bytes: never a crash, and what is read stays within its bounds.
#include "documentreplies.h"

#include <QJsonDocument>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) { }

int keyCount(const QJsonArray &list)
{
    int keys = 0;
    for (const QJsonValue &element : list)
        keys += element.toObject().size();
    return keys;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const auto previous = qInstallMessageHandler(quiet);
    Q_UNUSED(previous)
    const QJsonDocument document
        = QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)));

    const DocumentReplies::StatusReply reply = DocumentReplies::readStatus(document);
    const QJsonArray imageList = document.object().value(QStringLiteral("imageList")).toArray();
    if (reply.converted < 0 || reply.converted > keyCount(imageList))
        std::abort();

    // The input as the list itself.
    const int converted = DocumentReplies::countConvertedPages(document.array());
    if (converted < 0 || converted > keyCount(document.array()))
        std::abort();

    const QSize imageSize = DocumentReplies::readImageSize(document);
    const bool none = imageSize == QSize(0, 0);
    const bool inRange = imageSize.width() >= 1 && imageSize.width() <= DocumentReplies::kMaxImageSide
        && imageSize.height() >= 1 && imageSize.height() <= DocumentReplies::kMaxImageSide;
    if (!none && !inRange)
        std::abort();
    return 0;
}
