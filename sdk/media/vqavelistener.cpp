/*
 * Gives each listener event an empty body, so that a subclass overrides just what it needs and the
 * bridge can call every listener alike.
 */
#include "vqavelistener.h"

namespace zorvi {

// The first virtual function not defined in the class, so under the Itanium C++ ABI the vtable is
// emitted with this definition.
VqAveListener::~VqAveListener() = default;
void VqAveListener::OnAvePlayDisconnetEvent(int, unsigned, unsigned) { }
void VqAveListener::OnAvePublishDisconnetEvent(int, unsigned, unsigned) { }
void VqAveListener::OnAveLocalVideoFrame(unsigned char *, int, int, int, int) { }
void VqAveListener::OnAveRemoteVideoFrame(unsigned char *, int, int, int, int) { }
void VqAveListener::OnAveLocalPcm(unsigned char *, int, int, int) { }
void VqAveListener::OnAveRemotePcm(unsigned char *, int, int, int) { }
void VqAveListener::OnAveRoundTrip(int, int) { }
void VqAveListener::OnAveBandwidth(int, int) { }
void VqAveListener::OnAveAlarm(int, int, const std::string &) { }
void VqAveListener::OnAveSpareEvent(int, int) { }
void VqAveListener::OnAveLinkState(int, int) { }
void VqAveListener::OnAveStreamStatus(int, int, int, int, int) { }
void VqAveListener::OnAveRemoteVolume(int, int) { }
void VqAveListener::OnAveVideoSize(int, int, int, int) { }
void VqAveListener::OnAveEchoStats(int, int, int, int, int) { }
void VqAveListener::OnAveMicLevel(int) { }
// Lacks the prefix of the other events; the bridge raises it from OnAveAudioDeviceError.
void VqAveListener::AudioDeviceError(int) { }

} // namespace zorvi
