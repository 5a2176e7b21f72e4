#pragma once

#include <string>

// What the host program was asked to do, as read from its command line.
struct HostOptions
{
    // "http://<host>:<port>", no path.
    std::string server;
    std::string user;
    std::string room;
    bool udp = false;
    bool publish = false;
    // The published picture's height: "90p", "180p", "360p", "720p" or "1080p".
    std::string video = "360p";
    // Sound published beside the picture: "tone" (the tone microphone) or a
    // WAV file's path; empty: none.
    std::string audio;
    bool play = false;
    // Where the sound played goes as a WAV file when the host leaves; empty:
    // nowhere.
    std::string saveSound;
    // Where the times of the sound fed from the file and played go when the
    // host leaves (SoundTimes); empty: nowhere.
    std::string soundTimes;
    // Sent once to the room's other member; empty: nothing sent.
    std::string chat;
    std::string rpc;
    std::string package;
    // How long to stay after the join; -1: until standard input closes.
    int seconds = -1;
};

// Reads the arguments after the program's name. On failure `error` says what
// was wrong and `options` is left as it was.
bool parseHostOptions(int argc, const char *const *argv, HostOptions &options, std::string &error);

std::string hostUsage(const std::string &program);
