/*
 * Applies engine settings given as one JSON object and turns file paths into absolute ones. A
 * settings text goes through three stages: it is parsed, each member's type is checked, and then
 * the members are applied one by one to the engine, its log or its audio. Nothing is applied until
 * the whole text has passed the first two stages. The object holds no settings of its own; it
 * works on the engine it refers to.
 */
#include "linuxrtcparameters.h"

#include "linuxrtcengine.h"

#include <json/json.h>

#include <filesystem>
#include <memory>

using capture::CaptureError;

namespace {

std::string compact(const Json::Value &value)
{
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, value);
}

// JsonCpp also counts a real without a fraction that fits an int, so 2.0 passes and 2.5 does not.
bool isWhole(const Json::Value &value)
{
    return value.isInt();
}

// The type each setting this engine acts on must have; a text with one of
// another type is refused whole.
bool wellTyped(const std::string &key, const Json::Value &value, std::string &reason)
{
    if (key == "rtc.video.capture" || key == "che.video.local.capture" || key == "che.video.local.render"
        || key == "che.video.local.send" || key == "che.audio.stop_file_as_playout") {
        if (!value.isBool()) {
            reason = key + " takes true or false";
            return false;
        }
    } else if (key == "che.audio.volume_indication") {
        // The object test must come first, so that a bare number or text is refused before the
        // lookup by key. A missing interval reads as null, which is no whole number, and is
        // refused too.
        if (!value.isObject() || !isWhole(value["interval"])) {
            reason = key + " takes {\"interval\":<ms>,...}";
            return false;
        }
    } else if (key == "rtc.log_file") {
        if (!value.isString() || value.asString().empty()) {
            reason = key + " takes a file path";
            return false;
        }
    } else if (key == "che.audio.start_file_as_playout") {
        const Json::Value &cycle = value["cycle"];
        if (!value.isObject() || !value["filePath"].isString() || (!cycle.isNull() && !isWhole(cycle))) {
            reason = key + " takes {\"filePath\":<path>,\"cycle\":<count>,...}";
            return false;
        }
    }
    // A key not named above passes with a value of whatever type; setParameters later writes it to
    // the log.
    return true;
}

} // namespace

// Returns RtcOk, or the first error met. Refusals for length, syntax or type happen before
// anything is applied; a failure while applying undoes nothing and does not keep the remaining
// settings from being applied.
int LinuxRtcParameters::setParameters(const char *json)
{
    if (!json)
        return RtcErrInvalidArgument;
    const std::string text(json);
    if (text.size() > kRtcMaxParameterLength) {
        m_engine.log().write(RtcEngineLog::Warning,
                             "parameters refused: " + std::to_string(text.size()) + " bytes, more than "
                                 + std::to_string(kRtcMaxParameterLength));
        return RtcErrInvalidArgument;
    }
    Json::CharReaderBuilder builder;
    // Without this a repeated key would silently keep one of its values; here the whole text is
    // refused.
    builder["rejectDupKeys"] = true;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string reason;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &reason) || !root.isObject() || root.empty()) {
        m_engine.log().write(RtcEngineLog::Warning, "parameters refused, not a JSON object: " + text);
        return RtcErrInvalidArgument;
    }
    // A separate pass before applying, so that a badly typed last member cannot leave the earlier
    // ones already in force.
    for (const std::string &key : root.getMemberNames())
        if (!wellTyped(key, root[key], reason)) {
            m_engine.log().write(RtcEngineLog::Warning, "parameters refused: " + reason);
            return RtcErrInvalidArgument;
        }

    int result = RtcOk;
    // JsonCpp hands the names out sorted, not in the order of the text. With both capture switches
    // given, "rtc.video.capture" is applied last; with both playout settings, the start comes
    // before the stop.
    for (const std::string &key : root.getMemberNames()) {
        const Json::Value &value = root[key];
        int applied = RtcOk;
        if (key == "rtc.video.capture" || key == "che.video.local.capture") {
            applied = m_engine.setCaptureSwitch(value.asBool());
        } else if (key == "che.audio.volume_indication") {
            m_engine.setVolumeIndicationInterval(value["interval"].asInt());
        } else if (key == "rtc.log_file") {
            const std::string path = value.asString();
            applied = m_engine.log().setFile(path) ? RtcOk : RtcErrInvalidArgument;
            m_engine.log().write(applied == RtcOk ? RtcEngineLog::Info : RtcEngineLog::Warning,
                                 (applied == RtcOk ? "log file " : "log file cannot be written: ") + path);
        } else if (key == "che.audio.start_file_as_playout") {
            const std::string path = value["filePath"].asString();
            std::string why;
            // Without a cycle count the file gets -1, which loops it until it is stopped.
            const CaptureError error
                = m_engine.audio().startSound(capture::LocalAudio::Sound::FilePlayout, path,
                                              value["cycle"].isNull() ? -1 : value["cycle"].asInt(), why);
            applied = error == CaptureError::None
                ? RtcOk
                : m_engine.fail(LinuxRtcEngine::codeOf(error),
                                "file playout of " + path + " could not start" + (why.empty() ? "" : ": " + why));
        } else if (key == "che.audio.stop_file_as_playout") {
            // False is accepted and does nothing; it does not start a playout.
            if (value.asBool())
                m_engine.audio().stopSound(capture::LocalAudio::Sound::FilePlayout);
        } else {
            m_engine.log().write(RtcEngineLog::Info, "parameter kept: \"" + key + "\":" + compact(value));
        }
        if (applied != RtcOk && result == RtcOk)
            result = applied;
    }
    return result;
}

// Works on the text of the path alone: from /home/a, "logs/../b.wav" becomes "/home/a/b.wav". The
// file need not exist and symbolic links are not followed. On an error nothing is written to out.
int LinuxRtcParameters::convertPath(const char *filePath, char *out, size_t outSize)
{
    if (!filePath || !*filePath || !out || outSize == 0)
        return RtcErrInvalidArgument;
    std::error_code error;
    const std::string absolute = std::filesystem::absolute(filePath, error).lexically_normal().string();
    if (error)
        return RtcErrInvalidArgument;
    // The equal case is refused to leave room for the ending zero: a path of 10 bytes needs an
    // outSize of 11.
    if (absolute.size() >= outSize)
        return RtcErrBufferTooSmall;
    rtcCopyText(absolute, out, outSize);
    return RtcOk;
}
