// parseHttpDate and hasRepeatedUrlParam over any text: nothing crashes them.
#include "utility/textutils.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace {
void quiet(QtMsgType, const QMessageLogContext &, const QString &) { }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The comma expression installs the handler once per process, on the first input, and silences
    // the messages that odd text causes.
    static const bool silenced = (qInstallMessageHandler(quiet), true);
    Q_UNUSED(silenced);
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    utility::parseHttpDate(text);
    utility::hasRepeatedUrlParam(text);
    // Each line is also tried alone, so one input can hold several dates and addresses.
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        utility::parseHttpDate(line);
        utility::hasRepeatedUrlParam(line);
    }
    return 0;
}
