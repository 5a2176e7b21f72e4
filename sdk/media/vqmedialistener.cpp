// The exported listener's default bodies; defining them here keeps its
// virtual table and type information inside the library.
#include "vqmediasdk/medialistener.h"

namespace zorvi {

// Defaulted like the other special members: an implementer derives, overrides the reports of
// interest and inherits an empty body for the rest.
VqMediaListener::VqMediaListener() = default;
// The media facade registers a listener by its address, so a copy of a registered listener gets no
// reports until it is added itself.
VqMediaListener::VqMediaListener(const VqMediaListener &) = default;
VqMediaListener &VqMediaListener::operator=(const VqMediaListener &) = default;
// The facade keeps a bare pointer: take the listener out with removeMediaListener before it is
// destroyed.
VqMediaListener::~VqMediaListener() = default;
void VqMediaListener::onStreamCreate(const std::string &, const Stream &) { }
// The spelling is part of the interface: an override written any other way would be a new function
// that no report reaches.
void VqMediaListener::onStreamDestory(const std::string &) { }
void VqMediaListener::onStreamResult(const std::string &, bool, const std::string &, int) { }
void VqMediaListener::onStreamAll() { }
void VqMediaListener::onYuvData(const std::string &, unsigned char *, int, int, int) { }
void VqMediaListener::mediaDisconnect(const std::string &) { }
void VqMediaListener::mediaConnect(const std::string &) { }
void VqMediaListener::mediaLocalPcm(unsigned char *, int, int, int) { }
void VqMediaListener::mediaRemotePcm(unsigned char *, int, int, int) { }
void VqMediaListener::mediaBandwidth(long, long) { }
void VqMediaListener::mediaAlarmLog(int, int, const std::string &) { }
// The facade casts its signed counts to unsigned and passes connected as true for whatever is not
// 0.
void VqMediaListener::mediaStatus(const std::string &, unsigned, unsigned, unsigned, bool) { }
void VqMediaListener::mediaRemoteVolumeLevel(const std::string &, unsigned) { }
void VqMediaListener::mediaLog(int, const std::string &, int, const std::string &, const std::string &) { }
void VqMediaListener::mediaInfo(const std::string &, const std::string &) { }
void VqMediaListener::mediaError(const std::string &, const std::string &) { }
void VqMediaListener::mediaSdkLog(int, const std::string &) { }
void VqMediaListener::mediaSpeedFinished(int, int) { }
void VqMediaListener::mediaDeviceChanged(int, bool, const std::string &) { }
void VqMediaListener::mediaUseDeviceChanged(int, bool, const std::string &) { }
void VqMediaListener::mediaAudioDefaultChanged(int) { }
void VqMediaListener::networkChanged(bool) { }
void VqMediaListener::audioDeviceError(int) { }

} // namespace zorvi
