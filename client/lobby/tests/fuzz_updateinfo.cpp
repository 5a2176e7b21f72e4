// The updater's result message, read from any bytes: never a crash; and
// fields of any text sent in a well-formed message come back unchanged.
#include "updateinfo.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) { }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const auto previous = qInstallMessageHandler(quiet);
    Q_UNUSED(previous)
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    UpdateInfo::fromMessage(QString::fromUtf8(bytes));

    // The input as notes and version of a message the updater would send.
    const int half = bytes.size() / 2;
    const QString notes = QString::fromUtf8(bytes.left(half));
    const QString version = QString::fromUtf8(bytes.mid(half));
    const bool flag = size % 2 == 1;
    const QJsonObject message {{"needUpdate", flag},
                               {"isForceUpdate", !flag},
                               {"isManual", flag},
                               {"targetVersion", version},
                               {"updateInfoContent", QString::fromLatin1(notes.toUtf8().toBase64())}};
    const UpdateInfo info
        = UpdateInfo::fromMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    if (info.needUpdate != flag || info.isForceUpdate == flag || info.isManual != flag || info.targetVersion != version
        || info.updateInfoContent != notes)
        std::abort();
    return 0;
}
