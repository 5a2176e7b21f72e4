/*
 * Turns the arguments after the program's name into a HostOptions, or into one sentence of error.
 * parseHostOptions first pairs names with values, then checks the values and how they combine,
 * stopping at the first fault, so one call reports one error. Everything gathers in a local copy
 * that reaches the caller's options after the last check. The small checkers above it each judge
 * one kind of value.
 */
#include "hostoptions.h"

#include <cstdlib>
#include <regex>

namespace {

// The error texts below repeat 64 and 1000 as plain numbers, so they must change along with these
// two; the message about seconds is built from kMaxSeconds.
const size_t kMaxIdLength = 64;
const size_t kMaxTextLength = 1000;
const int kMaxSeconds = 3600;

// Ids travel in JSON and in our event lines, where a space would split them.
bool isId(const std::string &value)
{
    // The match must cover the whole value and needs at least one character, so a --user or --room
    // that was not given is refused here too.
    static const std::regex pattern("[A-Za-z0-9._-]+");
    return value.size() <= kMaxIdLength && std::regex_match(value, pattern);
}

// Texts are printed on one event line, so no control characters.
bool isText(const std::string &value)
{
    // The size is in bytes: a letter that takes two bytes in UTF-8 counts twice.
    if (value.empty() || value.size() > kMaxTextLength)
        return false;
    // Read as unsigned, the bytes of UTF-8 letters are 0x80 and up and pass; as signed chars they
    // would be negative and fall under the 0x20 test.
    for (unsigned char c : value) {
        if (c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

bool isServer(const std::string &value)
{
    static const std::regex pattern("http://[A-Za-z0-9.-]+:([0-9]{1,5})");
    std::smatch match;
    if (!std::regex_match(value, match, pattern))
        return false;
    // Five digits at most cannot overflow a long. The pattern lets 0 and 65536 to 99999 through,
    // and the range test refuses them.
    const long port = std::strtol(match[1].str().c_str(), nullptr, 10);
    return port >= 1 && port <= 65535;
}

bool isSeconds(const std::string &value, int &seconds)
{
    // Digits only, so a sign is refused and -1, which stands for no limit, cannot be typed. "3600"
    // passes, "3601" is too large, and "000060" fails on its length.
    if (value.empty() || value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long given = std::strtol(value.c_str(), nullptr, 10);
    if (given > kMaxSeconds)
        return false;
    seconds = int(given);
    return true;
}

} // namespace

bool parseHostOptions(int argc, const char *const *argv, HostOptions &options, std::string &error)
{
    // Starts from the header's defaults, so options not given keep 360p and -1 seconds. Transport
    // and seconds are held as text until they are checked and converted.
    HostOptions read;
    std::string transport;
    std::string seconds;
    const std::pair<const char *, std::string *> valued[] = {
        {"--server", &read.server},
        {"--user", &read.user},
        {"--room", &read.room},
        {"--transport", &transport},
        {"--video", &read.video},
        {"--chat", &read.chat},
        {"--rpc", &read.rpc},
        {"--package", &read.package},
        {"--seconds", &seconds},
        {"--audio", &read.audio},
        {"--save-sound", &read.saveSound},
        {"--sound-times", &read.soundTimes},
    };
    // A value is taken whatever it looks like: "--chat --play" sends the text "--play" and plays
    // nothing. When an option is repeated, the last value stands.
    for (int i = 0; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--publish" || name == "--play") {
            (name == "--publish" ? read.publish : read.play) = true;
            continue;
        }
        std::string *value = nullptr;
        for (const auto &option : valued) {
            if (name == option.first)
                value = option.second;
        }
        if (!value) {
            error = "unknown option " + name;
            return false;
        }
        // An empty argument counts as missing, so in the checks below an empty string means that
        // the option was not given.
        if (i + 1 >= argc || argv[i + 1][0] == '\0') {
            error = name + " needs a value";
            return false;
        }
        *value = argv[++i];
    }
    if (!seconds.empty() && !isSeconds(seconds, read.seconds)) {
        error = "--seconds takes 0 to " + std::to_string(kMaxSeconds);
        return false;
    }
    if (!isServer(read.server)) {
        error = "--server takes http://HOST:PORT";
        return false;
    }
    if (!isId(read.user) || !isId(read.room)) {
        error = "--user and --room take ids of letters, digits, '.', '_' and '-' (at most 64)";
        return false;
    }
    // There is no default, so leaving out --transport ends here as well.
    if (transport != "tcp" && transport != "udp") {
        error = "--transport takes tcp or udp";
        return false;
    }
    read.udp = transport == "udp";
    if (read.video != "90p" && read.video != "180p" && read.video != "360p" && read.video != "720p"
        && read.video != "1080p") {
        error = "--video takes 90p, 180p, 360p, 720p or 1080p";
        return false;
    }
    if (!read.audio.empty() && !read.publish) {
        error = "--audio needs --publish";
        return false;
    }
    if (!read.saveSound.empty() && !read.play) {
        error = "--save-sound needs --play";
        return false;
    }
    if (!read.soundTimes.empty() && !read.play && !read.publish) {
        error = "--sound-times needs --play or --publish";
        return false;
    }
    for (const std::string *text : {&read.chat, &read.rpc, &read.package}) {
        // isText refuses empty strings, so texts that were not given are passed over first.
        if (!text->empty() && !isText(*text)) {
            error = "--chat, --rpc and --package take one line of at most 1000 bytes";
            return false;
        }
    }
    options = read;
    return true;
}

std::string hostUsage(const std::string &program)
{
    return "usage: " + program
        + " --server http://HOST:PORT --user ID --room ID --transport tcp|udp\n"
          "       [--publish] [--video 90p|180p|360p|720p|1080p] [--audio tone|FILE]\n"
          "       [--play] [--save-sound FILE] [--sound-times FILE] [--chat TEXT] [--rpc TEXT]\n"
          "       [--package TEXT] [--seconds N]\n"
          "Logs in, joins the room, publishes the test pattern and/or plays every stream the room\n"
          "offers, and sends the texts to the room's other member once it is there. The publication\n"
          "is --video high (360p when not given), with the tone microphone's sound or a WAV file's\n"
          "(over and over) when --audio says so. A player says when a stream's first sound arrives\n"
          "and how loud each stream was once a second, and with --save-sound writes the sound it\n"
          "played to FILE (WAV) when it leaves; --sound-times writes when each 20 ms of the sound it\n"
          "fed from its file and of the sound it played was handed over (lines \"fed|played SAMPLE\n"
          "MICROSECONDS\", the steady clock). Stays N seconds after the join, or without --seconds\n"
          "until standard input closes, reading lines from it: mute on|off, send-audio on|off (the\n"
          "publication's), play-audio on|off (every play's). SIGTERM or SIGINT leave at once. Prints\n"
          "one line per event on standard output.\n";
}
