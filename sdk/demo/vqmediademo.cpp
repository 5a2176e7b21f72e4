// Publishes the local media engine's test pattern through the SDK and plays
// it back, against stand-ins of the SDK's servers started here on 127.0.0.1:
// the back end (members, streams, media ids, media servers), the signalling
// server and a media server that relays publications to their players. It
// logs in and joins a room, publishes, lets a second member announce the
// publication to the room, plays that stream and prints the frame sizes and
// rates it saw.
//
// Usage: vqmediademo [seconds]   (1 to 600, default 5)
// Exit status 0 when the publication and its playback both delivered frames
// of the profile's size.
#include "fakebackend.h"
#include "frameserver.h"
#include "mediaserverfake.h"
#include "recordinglisteners.h"

#include "sdkconfig.h"
#include "util/sdkjson.h"

#include "vqmediasdk/medialistener.h"
#include "vqmediasdk/vqmediasdk.h"
#include "vqmediasdk/vqsignalsdk.h"
#include "vqmediasdk/zorvilog.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

using namespace zorvi;
namespace paths = sdktest::paths;

namespace {

constexpr int kWaitMs = 30000;

// Frames per id, the sizes they came in, and the results of the starts.
class DemoListener : public VqMediaListener
{
public:
    void onStreamResult(const std::string &id, bool ok, const std::string &message, int code) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_results[id] = ok ? "ok" : message + " (" + std::to_string(code) + ")";
        m_changed.notify_all();
    }
    void onStreamCreate(const std::string &streamId, const Stream &) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_created.insert(streamId);
        m_changed.notify_all();
    }
    void onYuvData(const std::string &id, unsigned char *, int, int width, int height) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_frames[id];
        m_sizes[id].insert(std::to_string(width) + "x" + std::to_string(height));
    }

    // The start's result: "ok", the failure, or empty when none came in time.
    std::string waitForResult(const std::string &id)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return m_results.count(id) > 0; });
        return m_results.count(id) ? m_results[id] : std::string();
    }
    bool waitForCreated(const std::string &id)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return m_created.count(id) > 0; });
    }
    long frames(const std::string &id)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_frames[id];
    }
    std::set<std::string> sizes(const std::string &id)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_sizes[id];
    }
    void clearSizes(const std::string &id)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_sizes[id].clear();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<std::string, std::string> m_results;
    std::set<std::string> m_created;
    std::map<std::string, long> m_frames;
    std::map<std::string, std::set<std::string>> m_sizes;
};

bool waitUntil(const std::function<bool()> &condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!condition() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return condition();
}

int fail(const char *what)
{
    std::printf("demo failed: %s\n", what);
    std::fflush(stdout);
    // The SDK's threads are still at work: leave without tearing them down.
    std::_Exit(1);
}

std::string sizesText(const std::set<std::string> &sizes)
{
    std::string text;
    for (const std::string &size : sizes)
        text += (text.empty() ? "" : ", ") + size;
    return text.empty() ? "none" : text;
}

// Counts the frames of an id for the given time; frames per second.
double rateOver(DemoListener &listener, const std::string &id, int seconds)
{
    const long before = listener.frames(id);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return double(listener.frames(id) - before) / elapsed;
}

// The back end's answers: a member list, stream entries, media ids and the
// media server.
void routeBackend(sdktest::FakeBackend &backend, int framePort, int mediaPort)
{
    backend.setRoute(paths::logPush, {200, "ok"});
    backend.setRoute(paths::select,
                     {200,
                      R"({"errorcode":0,"http_port":)" + std::to_string(backend.port()) + R"(,"socket_port":)"
                          + std::to_string(framePort) + R"(,"udp_socket_port":0,"server":["127.0.0.1"]})"});
    backend.setRoute(paths::probe, {200, "ok"});
    backend.setRoute("/session/subscribe.do", {});
    backend.setRoute(paths::userAdd, {200, R"({"errorcode":0,"user_list":[]})"});
    backend.setRoute(paths::userDelete, {});
    backend.setRoute(paths::statusAdd, {200, R"({"errorcode":0,"status_id":"st-own"})"});
    backend.setRoute(paths::statusDelete, {});
    std::string ids;
    for (int id = 101; id <= 140; ++id)
        ids += (ids.empty() ? "" : ",") + std::to_string(id);
    backend.setRoute(paths::mediaIds, {200, "[" + ids + "]"});
    const std::string server = R"({"127.0.0.1":")" + std::to_string(mediaPort) + R"("})";
    backend.setRoute(paths::serverGroup,
                     {200,
                      R"({"Code":0,"Data":{"server_map":{"rtppub":)" + server + R"(,"rtpsub":)" + server
                          + R"(,"rtppub_live":{}}}})"});
}

} // namespace

int main(int argc, char **argv)
{
    int seconds = 5;
    if (argc > 1) {
        char *end = nullptr;
        const long given = std::strtol(argv[1], &end, 10);
        if (!end || *end != '\0' || given < 1 || given > 600) {
            std::printf("usage: %s [seconds]   (1 to 600)\n", argv[0]);
            return 2;
        }
        seconds = int(given);
    }

    sdktest::FakeBackend backend;
    sdktest::FrameServer frames;
    sdktest::MediaServerFake mediaServer;
    if (!backend.isRunning() || mediaServer.port() == 0)
        return fail("the stand-in servers could not start");
    routeBackend(backend, frames.port(), mediaServer.port());
    sdkConfig().httpScheme = "http://";
    sdkConfig().apiHost = "127.0.0.1:" + std::to_string(backend.port());
    ZorviLog::getInstance().setIsTest(true);

    VqSignalSdk &signalling = VqSignalSdk::getInstance();
    signalling.setCustomServer(backend.baseUrl() + paths::select);
    signalling.initSdk("demo", 7, "");
    // The media SDK listens to the signalling SDK from its start, so it hears
    // the login that fills its pool of media ids.
    VqMediaSdk &media = VqMediaSdk::getInstance();
    DemoListener listener;
    media.addMediaListener(&listener);
    media.setServerAddr(backend.baseUrl());
    media.initSdk("zorvi");
    if (!waitUntil([&media] { return media.isInitFinished(); }))
        return fail("the media engine did not start");

    sdktest::RecordingReceipt login;
    signalling.login("demo-user", &login);
    if (!frames.waitForConnections(1))
        return fail("no signalling connection");
    frames.sendFrame('R', R"({"session_id":"s1","session_token":"t1","client_id":"c"})");
    if (!login.waitForEvent("success"))
        return fail("no login");
    sdktest::RecordingReceipt joined;
    User me;
    me.setUserNickName("Demo");
    signalling.joinRoom(me, "room-1", "Demo room", &joined);
    if (!joined.waitForEvent("success"))
        return fail("no join");
    std::printf("logged in and joined room-1\n");

    const std::vector<VqDeviceInfo> cameras = VqMediaSdk::getCameraList();
    if (cameras.empty())
        return fail("no camera, not even the test pattern");
    VqMediaProfile profile;
    profile.setVideoSize(VIDEO_SIZE_360P_15);
    profile.setMediaType(MEDIA_VIDEO);
    profile.setCameraInfo(cameras.back());
    const std::string expected = std::to_string(profile.videoWidth()) + "x" + std::to_string(profile.videoHeight());

    const std::string mediaId = media.startPublish(profile);
    if (mediaId.empty())
        return fail("no media id");
    const std::string published = listener.waitForResult(mediaId);
    if (published != "ok")
        return fail(("publish " + mediaId + ": " + (published.empty() ? "no result" : published)).c_str());
    std::printf("publishing %s from %s on 127.0.0.1:%d\n", mediaId.c_str(), cameras.back().deviceName().c_str(),
                mediaServer.port());
    const double publishRate = rateOver(listener, mediaId, seconds);
    const std::set<std::string> publishSizes = listener.sizes(mediaId);
    std::printf("publication %s: %s, %.1f frames/s\n", mediaId.c_str(), sizesText(publishSizes).c_str(), publishRate);

    // A second member announces what the room's status entry says of the
    // publication, so the SDK offers it for playing.
    const std::vector<sdktest::FakeBackend::Request> announced = backend.requestsTo(paths::statusAdd);
    Json::Value add;
    Json::Value stream;
    if (announced.empty() || !parseJson(announced.back().body, add)
        || !parseJson(add["status_extend"].asString(), stream))
        return fail("the publication was not announced");
    frames.sendFrame('a',
                     R"({"room_sdk_id":"room-1","session_id":"s2","session_extend":"",)"
                     R"("user_extend":"{\"user_id\":\"u2\",\"user_nickname\":\"Bo\"}"})");
    stream["session_id"] = "s2";
    stream["user_extend"] = R"({"user_id":"u2","user_nickname":"Bo"})";
    Json::Value entry(Json::objectValue);
    entry["tag"] = "stream";
    entry["status_id"] = "st-2";
    entry["session_id"] = "s2";
    entry["status_extend"] = jsonToText(stream);
    frames.sendFrame('i', jsonToText(entry));
    if (!listener.waitForCreated(mediaId))
        return fail("the room did not offer the stream");

    VqMediaProfile playProfile;
    playProfile.setVideoSize(VIDEO_SIZE_360P_15);
    playProfile.setMediaType(MEDIA_VIDEO);
    listener.clearSizes(mediaId);
    media.startPlay(mediaId, playProfile);
    if (!waitUntil([&mediaServer] { return mediaServer.players() > 0 && mediaServer.relayed() > 0; }))
        return fail("the media server relayed nothing");
    const uint64_t relayedBefore = mediaServer.relayed();
    // The played stream reports under the same id as the publication.
    const double bothRate = rateOver(listener, mediaId, seconds);
    const uint64_t relayed = mediaServer.relayed() - relayedBefore;
    const std::set<std::string> bothSizes = listener.sizes(mediaId);
    std::printf("publication and its playback %s: %s, %.1f frames/s (playback about %.1f frames/s)\n", mediaId.c_str(),
                sizesText(bothSizes).c_str(), bothRate, bothRate - publishRate);
    std::printf("media server relayed %llu packets to %d player(s) in %d s\n", static_cast<unsigned long long>(relayed),
                mediaServer.players(), seconds);

    media.stopAllPlay();
    media.stopPublish(mediaId);
    const bool ok = publishRate > 0 && publishSizes == std::set<std::string> {expected} && relayed > 0
        && bothRate > publishRate && bothSizes == std::set<std::string> {expected};
    std::printf("%s\n", ok ? "demo ok" : "demo failed: frames missing or of another size");
    std::fflush(stdout);
    // The SDK's singletons and threads live to the process's end.
    std::_Exit(ok ? 0 : 1);
}
