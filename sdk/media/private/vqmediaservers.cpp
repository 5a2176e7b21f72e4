#include "vqmediaservers.h"

#include "http/httpclient.h"
#include "sdkconfig.h"
#include "servergroups.h"
#include "services/diagnosticslog.h"
#include "util/sdkjson.h"
#include "util/threadpool.h"
#include "vqmedialog.h"

#include <json/value.h>

#include <algorithm>
#include <set>
#include <tuple>

namespace zorvi {

namespace {

const char *const vqmediaserversLog = "private/vqmediahelper";
const int speedPacketSize = 1200;

void log(int line, const char *function, const std::string &text)
{
    VqMediaLog::instance().log(vqmediaserversLog, line, function, text);
}

bool sameServer(const MediaServer &a, const MediaServer &b)
{
    return a.ip == b.ip && a.port == b.port;
}

void rotate(std::list<std::string> &addresses)
{
    if (addresses.size() > 1)
        addresses.splice(addresses.end(), addresses, addresses.begin());
}

// Moves every entry of `from` that belongs to the host to the front of
// `into` when the server lost nothing, else to its end.
void moveServers(const std::list<MediaServer> &from, const std::string &ip, bool front, std::list<MediaServer> &into)
{
    for (const MediaServer &entry : from) {
        if (entry.ip != ip)
            continue;
        into.remove_if([&entry](const MediaServer &listed) { return sameServer(listed, entry); });
        if (front)
            into.push_front(entry);
        else
            into.push_back(entry);
    }
}

void moveAddresses(const std::list<std::string> &from, const std::string &ip, bool front, std::list<std::string> &into)
{
    for (const std::string &address : from) {
        if (rtmpHost(address) != ip)
            continue;
        into.remove(address);
        if (front)
            into.push_front(address);
        else
            into.push_back(address);
    }
}

} // namespace

void CFullSpeedCallBackEx::OnOneServerFinished(SpeedTestServerResult result)
{
    m_servers.oneServerFinished(result);
}

void CFullSpeedCallBackEx::OnAllServerFinished()
{
    m_servers.allServersFinished();
}

void CFullSpeedCallBackEx::OnFirstTest(std::list<MediaServer> servers)
{
    m_servers.firstTest(servers);
}

VqMediaServers::VqMediaServers(DiagnosticsLog &diagnostics, std::function<void()> requestIds)
    : m_diagnostics(diagnostics)
    , m_requestIds(std::move(requestIds))
{
    const SdkConfig &config = sdkConfig();
    m_apiAddresses.push_back("https://" + config.apiHost);
    // A plain-HTTP fallback only where one is configured.
    if (!config.fallbackApiBase.empty())
        m_apiAddresses.push_back(config.fallbackApiBase);
}

VqMediaServers::~VqMediaServers()
{
    stopWork();
}

void VqMediaServers::stopWork()
{
    m_work.stopAndWait();
    std::lock_guard<std::mutex> guard(m_speedLock);
    m_speed.stop();
}

// ---- fetching the lists ----

void VqMediaServers::setNamespace(const std::string &name)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_namespace = name;
}

void VqMediaServers::getServers()
{
    Json::Value body(Json::objectValue);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        body["namespace"] = m_namespace;
    }
    const std::string text = jsonToText(body);
    m_work.startThread([this, text] { fetch(text); });
}

void VqMediaServers::fetch(const std::string &body)
{
    const char *const function = "zorvi::VqMediaHelper::getServers";
    log(__LINE__, function, "getServers server----");
    std::string url;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_fullAddresses.empty() && !m_fullAddresses.front().empty())
            url = m_fullAddresses.front();
        else if (!m_apiAddresses.empty())
            url = m_apiAddresses.front() + "/v1/server/group";
    }
    const HttpResult result = HttpClient::getInstance().postJson(url, body, 5);
    if (!result.ok || result.body.empty()) {
        log(__LINE__, function, "getServers" + result.toString());
        rotateServerAddr();
        retryLater("getServers server");
        return;
    }
    const ServerGroups groups = readServerGroups(result.body);
    if (groups.outcome == ServerGroups::Refused) {
        rotateServerAddr();
        log(__LINE__, function, "getServers:" + result.toString());
        retryLater("getServers server");
        return;
    }
    log(__LINE__, function, "getServers" + result.body);
    if (groups.outcome == ServerGroups::MissingGroups) {
        retryLater("getServers server is Null");
        return;
    }
    bool test = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!groups.publish.empty())
            m_publish = m_publishReceived = groups.publish;
        if (!groups.live.empty())
            m_live = m_liveReceived = groups.live;
        if (!groups.play.empty()) {
            m_play = m_playReceived = groups.play;
            test = !groups.publish.empty();
        }
    }
    if (test)
        startSpeedTest(2, 100);
    else
        reGetDone(); // no test will end it
}

void VqMediaServers::retryLater(const char *line)
{
    m_work.startThread([this, line] {
        if (!m_work.sleepFor(sdkConfig().mediaServerRetryMs))
            return;
        log(__LINE__, "zorvi::VqMediaHelper::getServers", line);
        getServers();
    });
}

void VqMediaServers::rotateServerAddr()
{
    std::lock_guard<std::mutex> guard(m_lock);
    rotate(m_apiAddresses);
    rotate(m_fullAddresses);
}

void VqMediaServers::reGetServers(int type, int lost)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_reGetActive)
            return;
        m_reGetType = type != 0;
        m_reGetLost = lost;
        m_reGetActive = true;
        m_reGetting = true;
    }
    log(__LINE__, "zorvi::VqMediaHelper::reGetServers", "regetserver type:" + std::to_string(type));
    getServers();
}

void VqMediaServers::reGetDone()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_reGetActive = false;
    m_reGetting = false;
}

void VqMediaServers::setServerAddr(const std::string &address)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_apiAddresses = {address};
}

void VqMediaServers::setFullServerAddr(const std::string &url)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_fullAddresses = {url};
}

void VqMediaServers::setMediaAddrList(const std::list<std::string> &publish, const std::list<std::string> &play)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_preferredPublish = publish;
    m_preferredPlay = play;
}

// ---- the lists ----

std::list<MediaServer> VqMediaServers::playLocked() const
{
    return m_play.empty() ? m_playReceived : m_play;
}

std::list<MediaServer> VqMediaServers::publishLocked() const
{
    return m_publish.empty() ? m_publishReceived : m_publish;
}

std::list<std::string> VqMediaServers::liveLocked() const
{
    return m_live.empty() ? m_liveReceived : m_live;
}

std::list<MediaServer> VqMediaServers::playServers() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return playLocked();
}

std::list<MediaServer> VqMediaServers::publishServers() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return publishLocked();
}

std::list<std::string> VqMediaServers::liveServers() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return liveLocked();
}

void VqMediaServers::setPublishServers(const std::list<MediaServer> &servers)
{
    std::lock_guard<std::mutex> guard(m_lock);
    setPublishLocked(servers);
}

void VqMediaServers::setPlayServers(const std::list<MediaServer> &servers)
{
    std::lock_guard<std::mutex> guard(m_lock);
    setPlayLocked(servers);
}

void VqMediaServers::setPublishLocked(const std::list<MediaServer> &servers)
{
    if (m_preferredPublish.empty() || servers.empty()) {
        m_publish = servers;
        return;
    }
    m_publish.clear();
    for (const std::string &host : m_preferredPublish)
        m_publish.push_back({host, servers.front().port});
    m_publish.insert(m_publish.end(), servers.begin(), servers.end());
}

void VqMediaServers::setPlayLocked(const std::list<MediaServer> &servers)
{
    if (!servers.empty()) {
        if (m_preferredPlay.empty()) {
            m_play = servers;
            return;
        }
        m_play.clear();
        for (const std::string &host : m_preferredPlay)
            m_play.push_back({host, servers.front().port});
        m_play.insert(m_play.end(), servers.begin(), servers.end());
        return;
    }
    const int port = m_play.empty() ? 14006 : m_play.front().port;
    for (const MediaServer &publisher : m_publish)
        m_play.push_front({publisher.ip, port});
}

// ---- the speed test ----

void VqMediaServers::startSpead()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_speedRequested = true;
    }
    startSpeedTest(5, 100);
}

void VqMediaServers::startSpeedTest(int serverLimit, int rate)
{
    std::list<MediaServer> candidates;
    int duration = serverLimit;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_speedRunning)
            return;
        m_speedStopped = false;
        m_speedRunning = true;
        std::set<std::string> seen;
        for (const std::list<MediaServer> *list : {&m_publish, &m_play}) {
            for (const MediaServer &server : *list) {
                if (seen.count(server.ip) || (serverLimit > 2 && seen.size() >= 5))
                    continue;
                seen.insert(server.ip);
                candidates.push_back({server.ip, server.port});
            }
        }
        m_records.clear();
        if (m_reGetActive) {
            rate = 10;
            duration = 2;
        }
    }
    bool started = false;
    {
        std::lock_guard<std::mutex> guard(m_speedLock);
        m_speed.setReplyWaitMs(sdkConfig().speedReplyWaitMs);
        started
            = m_speed.setup(candidates, rate, duration, speedPacketSize, &m_callback, 1) == 0 && m_speed.start() == 0;
    }
    if (started)
        return;
    log(__LINE__, "zorvi::VqMediaHelper::startSpeedTest", "speed test not started");
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_speedRunning = false;
    }
    reGetDone();
}

void VqMediaServers::firstTest(const std::list<MediaServer> &ranked)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const std::list<MediaServer> play = playLocked();
    const std::list<MediaServer> publish = publishLocked();
    const std::list<std::string> live = liveLocked();
    std::list<MediaServer> newPlay;
    std::list<MediaServer> newPublish;
    std::list<std::string> newLive;
    for (const MediaServer &record : ranked) {
        for (const MediaServer &server : play)
            if (server.ip == record.ip)
                newPlay.push_back(server);
        for (const MediaServer &server : publish)
            if (server.ip == record.ip)
                newPublish.push_back(server);
        for (const std::string &address : live)
            if (rtmpHost(address) == record.ip)
                newLive.push_back(address);
        log(__LINE__, "CFullSpeedCallBackEx::OnFirstTest",
            record.ip + ":" + std::to_string(record.port) + std::to_string(record.sendTime) + "ms "
                + std::to_string(record.replyTime));
    }
    setPublishLocked(newPublish);
    m_live = newLive;
    setPlayLocked(newPlay);
}

void VqMediaServers::oneServerFinished(const SpeedTestServerResult &r)
{
    log(__LINE__, "CFullSpeedCallBackEx::OnOneServerFinished",
        r.ip + ":" + std::to_string(r.port) + " rtt:" + std::to_string(r.rtt) + " loss:" + std::to_string(r.loss)
            + " down:" + std::to_string(r.down) + " up:" + std::to_string(r.up));
    std::lock_guard<std::mutex> guard(m_lock);
    std::list<MediaServer> play = playLocked();
    std::list<MediaServer> publish = publishLocked();
    std::list<std::string> live = liveLocked();
    const int loss = r.loss < 0 ? 100 : r.loss;
    m_records.push_back({r.ip, r.port, loss, r.jitter, r.rtt});
    moveServers(playLocked(), r.ip, loss == 0, play);
    moveServers(publishLocked(), r.ip, loss == 0, publish);
    moveAddresses(liveLocked(), r.ip, loss == 0, live);
    setPlayLocked(play);
    setPublishLocked(publish);
    m_live = live;
}

void VqMediaServers::allServersFinished()
{
    log(__LINE__, "CFullSpeedCallBackEx::OnAllServerFinished", "stop all");
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_speedStopped)
            return;
        m_records.sort([](const ServerSpeedRecord &a, const ServerSpeedRecord &b) {
            return std::tie(a.loss, a.rtt, a.jitter) < std::tie(b.loss, b.rtt, b.jitter);
        });
        std::list<MediaServer> restPlay = playLocked();
        std::list<MediaServer> restPublish = publishLocked();
        std::list<std::string> restLive = liveLocked();
        std::list<MediaServer> play;
        std::list<MediaServer> publish;
        std::list<std::string> live;
        auto take = [](const std::list<MediaServer> &from, const std::string &ip, std::list<MediaServer> &into,
                       std::list<MediaServer> &rest) {
            for (const MediaServer &entry : from) {
                if (entry.ip != ip)
                    continue;
                if (std::none_of(into.begin(), into.end(),
                                 [&entry](const MediaServer &listed) { return sameServer(listed, entry); }))
                    into.push_back(entry);
                rest.remove_if([&entry](const MediaServer &listed) { return sameServer(listed, entry); });
            }
        };
        for (const ServerSpeedRecord &record : m_records) {
            take(playLocked(), record.ip, play, restPlay);
            take(publishLocked(), record.ip, publish, restPublish);
            for (const std::string &address : liveLocked()) {
                if (rtmpHost(address) != record.ip)
                    continue;
                if (std::find(live.begin(), live.end(), address) == live.end())
                    live.push_back(address);
                restLive.remove(address);
            }
        }
        play.splice(play.end(), restPlay);
        publish.splice(publish.end(), restPublish);
        live.splice(live.end(), restLive);
        setPlayLocked(play);
        setPublishLocked(publish);
        m_live = live;
    }
    try {
        getHttpThreadPool()->post(m_work.track([this] { endOfTest(); }));
    } catch (const std::exception &) {
        log(__LINE__, "CFullSpeedCallBackEx::OnAllServerFinished", "speed test end: no worker");
    }
}

void VqMediaServers::stopSpead()
{
    bool running = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_speedStopped = true;
        running = m_speedRunning;
        m_speedRunning = false;
    }
    if (running) {
        std::lock_guard<std::mutex> guard(m_speedLock);
        m_speed.stop();
    }
}

bool VqMediaServers::isSpeedFinished() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return !m_speedRunning;
}

void VqMediaServers::endOfTest()
{
    stopSpead();
    std::list<ServerSpeedRecord> records;
    bool reGet = false;
    bool requested = false;
    Json::Value reGetEntry(Json::objectValue);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        records = m_records;
        reGet = m_reGetActive;
        requested = m_speedRequested;
        m_speedRequested = false;
        reGetEntry["type"] = m_reGetType;
        reGetEntry["lost"] = m_reGetLost;
    }
    if (!records.empty()) {
        Json::Value list(Json::arrayValue);
        for (const ServerSpeedRecord &record : records) {
            Json::Value entry(Json::objectValue);
            entry["ip"] = record.ip;
            entry["port"] = record.port;
            entry["loss"] = record.loss;
            entry["jitter"] = record.jitter;
            entry["rtt"] = record.rtt;
            list.append(entry);
        }
        m_diagnostics.logInfo(622, jsonToText(list), false);
        if (reGet) {
            reGetEntry["result"] = list;
            m_diagnostics.logInfo(637, jsonToText(reGetEntry), false);
        }
    }
    int loss = 0;
    int rtt = 0;
    if (requested) {
        loss = records.empty() ? 100 : records.front().loss;
        rtt = records.empty() ? 0 : records.front().rtt;
    }
    MediaServersEvents *events = m_events;
    if (events)
        events->mediaSpeedFinished(loss, rtt);
    // Whoever hears of the refreshed lists finds the re-get ended.
    if (reGet) {
        reGetDone();
        if (events)
            events->serversRefreshed();
    }
}

// ---- media ids ----

std::pair<uint32_t, uint32_t> VqMediaServers::getId()
{
    std::lock_guard<std::mutex> guard(m_idLock);
    if (m_ids.empty())
        return {0, 0};
    const std::pair<uint32_t, uint32_t> id = m_ids.front();
    m_ids.pop_front();
    if (m_ids.size() <= 6) {
        log(__LINE__, "zorvi::VqMediaHelper::getId", "start get mediaId");
        if (m_requestIds)
            m_requestIds();
    }
    return id;
}

int VqMediaServers::idSize()
{
    std::lock_guard<std::mutex> guard(m_idLock);
    const int count = int(m_ids.size());
    if (count < 5) {
        log(__LINE__, "zorvi::VqMediaHelper::idSize", "start get mediaId:" + std::to_string(count));
        if (m_requestIds)
            m_requestIds();
    }
    return count;
}

void VqMediaServers::onMediaIds(const std::list<unsigned> &ids)
{
    std::list<std::pair<uint32_t, uint32_t>> pairs = mediaIdPairs(ids);
    std::lock_guard<std::mutex> guard(m_idLock);
    m_ids.splice(m_ids.end(), pairs);
}

void VqMediaServers::onLogin()
{
    std::lock_guard<std::mutex> guard(m_idLock);
    m_ids.clear();
    if (m_requestIds)
        m_requestIds();
}

void VqMediaServers::onLogout()
{
    std::lock_guard<std::mutex> guard(m_idLock);
    m_ids.clear();
}

} // namespace zorvi
