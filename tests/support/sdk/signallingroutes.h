#pragma once

#include "fakebackend.h"
#include "frameserver.h"

#include "sdkconfig.h"

#include "vqmediasdk/zorvilog.h"

#include <string>

namespace sdktest {

// What the process's signalling SDK needs of the back end to log in, join a
// room and leave it, in plain HTTP: server selection naming the frame server,
// the probe, the subscription, the join and the leave; the log service too.
inline void routeSignallingBackEnd(FakeBackend &backend, const FrameServer &frames)
{
    zorvi::sdkConfig().httpScheme = "http://";
    backend.setRoute(paths::logPush, {200, "ok"});
    zorvi::ZorviLog::getInstance().setLogUrl(backend.baseUrl() + paths::logPush);
    backend.setRoute(paths::select,
                     {200,
                      R"({"errorcode":0,"http_port":)" + std::to_string(backend.port()) + R"(,"socket_port":)"
                          + std::to_string(frames.port()) + R"(,"udp_socket_port":0,"server":["127.0.0.1"]})"});
    backend.setRoute(paths::probe, {200, "ok"});
    backend.setRoute("/session/subscribe.do", {});
    backend.setRoute(paths::userAdd, {200, R"({"errorcode":0,"user_list":[]})"});
    backend.setRoute(paths::userDelete, {});
}

} // namespace sdktest
