#pragma once

#include <memory>
#include <string>

// The sound system's endpoints as the media SDK steers them: which capture
// and render endpoint is the default, their volume and mute, the mute of this
// process's own playback, and choosing the default. Endpoint ids are UTF-8.
enum class AudioFlow { Capture, Render };
enum class AudioRole { Console, Communications };

// One opened endpoint. Calls answer false when the sound system refused or
// went away; outputs are then left as they were.
class AudioEndpoint
{
public:
    virtual ~AudioEndpoint() = default;

    // Scalar level, 0.0 to 1.0.
    virtual bool volume(float &level) = 0;
    virtual bool setVolume(float level) = 0;
    virtual bool mute(bool &muted) = 0;
    virtual bool setMute(bool muted) = 0;

    // This process's own playback on a render endpoint; the SDK opens it only
    // there.
    virtual bool openSession() = 0;
    virtual bool sessionMute(bool &muted) = 0;
    virtual bool setSessionMute(bool muted) = 0;
};

class AudioEndpoints
{
public:
    enum Result {
        Ok = 0,
        NoSoundSystem = -1,
        NoSuchEndpoint = -3,
        NoDefaultEndpoint = -4,
        NoVolumeControl = -5,
        NoSession = -6,
    };

    virtual ~AudioEndpoints() = default;

    // Ok with the default endpoint's id (empty when the role has none), or
    // NoSoundSystem / NoDefaultEndpoint when the question failed.
    virtual Result defaultEndpoint(AudioFlow flow, AudioRole role, std::string &id) = 0;
    // The endpoint of that id, or null with NoSoundSystem / NoSuchEndpoint /
    // NoVolumeControl in result.
    virtual std::unique_ptr<AudioEndpoint> open(AudioFlow flow, const std::string &id, Result &result) = 0;
    // Makes the endpoint of that id (capture or render) the default for role.
    virtual bool setDefaultEndpoint(const std::string &id, AudioRole role) = 0;
};
