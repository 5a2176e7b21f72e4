#pragma once

#include "system/clientversion.h"

#include <QString>

#include <memory>
#include <string>

class QApplication;
class QtSingleApplication;

namespace ClientInfo {
inline const QString kApplicationName = QStringLiteral("TavroClient");
inline const QString kRequiredQtVersion = QStringLiteral("5.9.8");
inline const QString kWindowTitle = QStringLiteral("Orbi");
inline const QString kForwardDefault = QStringLiteral("showMax");
constexpr int kForwardTimeoutMs = 5000;
} // namespace ClientInfo

// Registers the pictures and style sheets built into the program.
void initClientResources();
// Gives the application the student skin, its sizes scaled for the screen.
void applyClientSkin(QApplication *application);

// Dotted versions compared as numbers: "5.10.0" is newer than "5.9.8".
bool qtVersionAtLeast(const QString &runtime, const QString &required);
// When the Qt run-time is older than required: a message box, then a fatal
// end of the process.
void checkQtRuntime();

// What a later launch hands the running copy: its one argument, or "showMax".
QString forwardedMessage(int argc, char **argv);

// Keeps the machine and display awake and closes the windows when the
// system asks the program to end, both for as long as the result is held.
struct ProcessServices;
std::shared_ptr<ProcessServices> armProcessServices();

// The whole start-up, the event loop and the shutdown after it. Always false.
bool start(QtSingleApplication *application);

void logAppInfo();

// The program's version for outside callers; the only exported symbol.
extern "C" __attribute__((visibility("default"))) void getVersion(std::string &version, int &code);
