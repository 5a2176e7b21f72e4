/*
 * Holds the fields of Stream with the values that apply until a stream info is parsed, which then
 * replaces all but statusId.
 */
#pragma once

#include <string>

namespace zorvi {

struct StreamPrivate
{
    int videoWidth = 160;
    int videoHeight = 90;
    int startBitrate = 300;
    int maxBitrate = 500;
    int avgBitrate = 400;
    int targetBitrate = 400;
    int minBitrate = 200;
    int maxFramerate = 15;
    unsigned vid = 0;
    unsigned aid = 0;
    int videoType = 3;
    int contentType = 2;
    bool live = false;
    std::string ip;
    int videoCodecCode = 1;
    int audioCodecCode = 2;
    bool videoHide = false;
    std::string serverGroup = "zorvi";
    std::string streamInfo;
    std::string statusId;
    std::string sessionId;
    // The aid, an underscore, then the vid; empty before the first parse.
    std::string streamId;
};

} // namespace zorvi
