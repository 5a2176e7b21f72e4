// The update-information document parser over any bytes, with and without a
// package key: nothing crashes it, and every refusal writes its critical line.
#include "app/updateinfomanager.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

int g_criticalLines = 0;

void countCriticalLines(QtMsgType type, const QMessageLogContext &, const QString &)
{
    if (type == QtCriticalMsg)
        ++g_criticalLines;
}

void parse(const QByteArray &bytes, const QByteArray &key)
{
    app::UpdateInfoManager manager;
    manager.setInstalledVersion(QStringLiteral("1.3.0"));
    manager.setSignatureKey(key, QStringLiteral("OrbiClient"));
    g_criticalLines = 0;
    const bool accepted = manager.parseDocument(bytes);
    if (!accepted && g_criticalLines == 0)
        std::abort();
    if (accepted && (!manager.fullPackage() || manager.fullPackage()->sha256.size() != 64))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool installed = (qInstallMessageHandler(countCriticalLines), true);
    Q_UNUSED(installed);
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    parse(bytes, QByteArray());
    // A fixed key: signatures in the input are checked against it.
    parse(bytes, QByteArray(32, '\x5a'));
    return 0;
}
