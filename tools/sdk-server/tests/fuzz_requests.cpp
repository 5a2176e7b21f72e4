// Any bytes as an API request to any path, or as a frame of any kind from a
// logged-in session: the server answers each request with a status it means
// and a JSON body, never crashes, and a frame either does what it says or
// closes its own session only.
//
// Input: byte 0 even -> HTTP request to the path byte 1 picks; odd -> frame
// of kind byte 1. The rest is the body, with "$A" standing for the sender's
// session token and "$I" for its session id.
#include "apiroutes.h"
#include "fakeframesession.h"
#include "signallinghub.h"

#include "util/sdkjson.h"
#include "v3/entity/signalbodies.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

using namespace sdkserver;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

std::string withSender(std::string body, const zorvi::SignalSession &sender)
{
    for (const auto &[mark, value] : {std::pair {"$A", sender.session_token}, std::pair {"$I", sender.session_id}})
        for (size_t at = body.find(mark); at != std::string::npos; at = body.find(mark, at + value.size()))
            body.replace(at, 2, value);
    return body;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    SignallingHub hub(9, [] { return int64_t(1); });
    ApiRoutes routes(hub);
    routes.setPorts({1, 2, 3, 4});
    auto a = std::make_shared<FakeFrameSession>("a");
    auto b = std::make_shared<FakeFrameSession>("b");
    hub.onOpened(a);
    hub.onOpened(b);
    zorvi::SignalSession ackA;
    for (const auto &session : {a, b}) {
        const zorvi::SignalSession ack = zorvi::readSignalSession(session->frames().at(0).body);
        if (session == a)
            ackA = ack;
        check(
            routes.answer({"/room/user/add.do", R"({"room_sdk_id":"r","session_token":")" + ack.session_token + "\"}"})
                .status
            == 200);
    }
    const std::string body = withSender(std::string(reinterpret_cast<const char *>(data) + 2, size - 2), ackA);

    if (data[0] % 2 == 0) {
        const std::vector<std::string> paths = routes.paths();
        const ApiReply reply = routes.answer({paths[data[1] % paths.size()], body, data[0] % 4 == 0});
        check(reply.status == 200 || reply.status == 400);
        Json::Value parsed;
        check(reply.contentType != "application/json" || zorvi::parseJson(reply.body, parsed));
    } else {
        hub.onFrame(a, data[1], body);
    }
    // Whatever A did, B's session stays and everything B was sent reads.
    check(!b->closed());
    for (const auto &frame : b->frames()) {
        Json::Value parsed;
        check(zorvi::parseJson(frame.body, parsed) && parsed.isObject());
    }
    return 0;
}
