/*
 * Gathers the streams' figures under one lock and drains them into a JSON report. Most calls
 * append to a history; countFrame() raises a counter instead, which sample() moves into the rate
 * history. Frames counted after the last sample() therefore stay behind at takeReport() and enter
 * a later report.
 */
#include "mediastatistics.h"

#include "util/sdkjson.h"

namespace zorvi {

namespace {

Json::Value intsByKey(const std::map<std::string, std::vector<int>> &histories)
{
    // Starts as an object, so a report in which nothing was recorded carries {} and not null.
    Json::Value object(Json::objectValue);
    for (const auto &entry : histories) {
        Json::Value list(Json::arrayValue);
        for (int value : entry.second)
            list.append(value);
        object[entry.first] = list;
    }
    return object;
}

} // namespace

void MediaStatistics::countFrame(const std::string &id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_frames[id];
}

void MediaStatistics::frameSize(const std::string &id, int width, int height)
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::pair<int, int>> &sizes = m_size[id];
    // Compared with the last entry alone: 640x360 twice in a row is stored once, but 640x360,
    // 1280x720, 640x360 gives three entries.
    if (sizes.empty() || sizes.back() != std::make_pair(width, height))
        sizes.emplace_back(width, height);
}

void MediaStatistics::loss(const std::string &id, int lossPercent)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_loss[id].push_back(lossPercent);
}

void MediaStatistics::volume(const std::string &id, int level)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_volume[id].push_back(level);
}

void MediaStatistics::band(long upload, long down)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_band.emplace_back(upload, down);
}

void MediaStatistics::aec(int erl, int erle, int rerl, int anlp)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_aec.push_back({{"erl", erl}, {"erle", erle}, {"rerl", rerl}, {"anlp", anlp}});
}

void MediaStatistics::sample(int mic, int sound, int mixSound)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // An id without frames since the last sample has no counter and gets no 0: seconds with 25, 0
    // and 24 frames give [25, 24].
    for (const auto &entry : m_frames)
        m_fps[entry.first].push_back(entry.second);
    m_frames.clear();
    m_sysVolume["mic"].push_back(mic);
    m_sysVolume["sound"].push_back(sound);
    m_sysVolume["mixsound"].push_back(mixSound);
}

std::string MediaStatistics::takeReport()
{
    Json::Value report(Json::objectValue);
    // Held until the text is built, so a figure added meanwhile waits for the next report and none
    // is lost between reading and clearing.
    std::lock_guard<std::mutex> guard(m_lock);
    report["loss"] = intsByKey(m_loss);
    m_loss.clear();
    Json::Value sizes(Json::objectValue);
    for (const auto &entry : m_size) {
        Json::Value list(Json::arrayValue);
        for (const auto &size : entry.second) {
            Json::Value item(Json::objectValue);
            item["width"] = size.first;
            item["height"] = size.second;
            list.append(item);
        }
        sizes[entry.first] = list;
    }
    report["size"] = sizes;
    // Forgets the last sizes too, so an unchanged size is stored again after a report.
    m_size.clear();
    report["fps"] = intsByKey(m_fps);
    m_fps.clear();
    Json::Value bands(Json::arrayValue);
    for (const auto &band : m_band) {
        Json::Value item(Json::objectValue);
        // The explicit type settles which Json::Value constructor is meant, whatever the width of
        // long.
        item["upload"] = Json::Int64(band.first);
        item["down"] = Json::Int64(band.second);
        bands.append(item);
    }
    report["band"] = bands;
    m_band.clear();
    report["volume"] = intsByKey(m_volume);
    m_volume.clear();
    report["sysvolume"] = intsByKey(m_sysVolume);
    m_sysVolume.clear();
    Json::Value aecs(Json::arrayValue);
    for (const auto &values : m_aec) {
        Json::Value item(Json::objectValue);
        for (const auto &value : values)
            item[value.first] = value.second;
        aecs.append(item);
    }
    report["aec"] = aecs;
    m_aec.clear();
    return jsonToText(report);
}

} // namespace zorvi
