#pragma once

#include "crashdumper.h"
#include "keepawake.h"
#include "olmowebenginewidget.h"
#include "system/clientversion.h"
#include "terminationwatcher.h"

#include <QString>

#include <memory>
#include <string>

class QApplication;
class QtSingleApplication;

namespace ClientInfo {
inline const QString kRequiredQtVersion = QStringLiteral("5.9.8");
inline const QString kWindowTitle = QStringLiteral("Orbi");
inline const QString kForwardDefault = QStringLiteral("showMax");
constexpr int kForwardTimeoutMs = 5000;
// How long the start waits for the updater to put an unfinished upgrade
// right: a copy of the whole installation.
constexpr int kRepairTimeoutMs = 120000;
// A run that opened its window ends with this.
constexpr int kNormalExitCode = 1;
// Once the program's last window has closed, it ends within this, well inside
// the 10 s a user waits at most, or its exit watchdog ends it: with an exit
// code of its own when the program's own shutdown has not finished.
constexpr int kEndGraceMs = 8000;
constexpr int kEndedByWatchdogCode = 3;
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

// The outside things start-up works through: main picks the platform's own,
// a test hands in fakes. They live as long as the process runs.
struct PlatformLayers
{
    std::unique_ptr<KeepAwake> keepAwake;
    std::unique_ptr<TerminationWatcher> termination;
    std::unique_ptr<CrashDumper> crashDumper;
};

// Keeps the machine and display awake (what was held, or why not, is
// logged) and closes the windows when the system asks the program to end.
void armProcessServices(PlatformLayers &layers);
// Arms crash dumps into this launch's log folder, named after the version, the
// machine and the launch key. A layer that refuses is logged; start-up goes on.
bool armCrashDumps(CrashDumper &dumper, const QString &globalKey, const QString &macAddress);

// How a lesson reaches the lesson provider: the signalling service of the
// classroom commands, the RTC engine controller and the courseware
// downloads. Each is made when a lesson first needs it.
void installLessonTransports();

// What the program's lobby window is made with: the web view, the pen
// tablets, the course video uploads, the recorder whose failures it shows and
// the lesson windows its bridge opens.
OlmoWebEngineWidget::Collaborators lobbyWindowCollaborators();

// The whole start-up, the event loop and the shutdown after it. Always false.
bool start(QtSingleApplication *application, PlatformLayers &layers);
// Start-up's objects are gone: logs so, and tells the exit watchdog that
// what is left is the libraries' end.
void noteShutdownDone(int exitCode);

void logAppInfo();

// The program's version for outside callers; the only exported symbol.
extern "C" __attribute__((visibility("default"))) void getVersion(std::string &version, int &code);
