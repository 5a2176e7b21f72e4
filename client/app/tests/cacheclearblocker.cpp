// Preloaded into the client by a process test: the web engine's cache
// clearing, which the lobby window asks for as it goes, never returns, as a
// web engine that holds the main thread in the program's own shutdown would
// not. The class is declared here rather than taken from Qt's headers: only
// the symbol's name must match.
#include <unistd.h>

class QWebEngineProfile
{
public:
    void clearHttpCache();
};

__attribute__((visibility("default"))) void QWebEngineProfile::clearHttpCache()
{
    for (;;)
        ::pause();
}
