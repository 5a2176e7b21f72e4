#pragma once

#include <cstdint>
#include <string>

// The Windows version record and the index the media SDK's audio monitoring
// gates on. Linux has no such record, so its index is the unreadable one,
// which passes the gate.
struct WindowsVersionRecord
{
    uint32_t major = 0;
    uint32_t minor = 0;
    uint8_t productType = 0; // 1: workstation
    bool serverR2 = false; // the system metric that tells the 2003 R2 server apart
};

constexpr int kWindowsVersionUnknown = 0xFFF0;
constexpr int kWindowsVersionUnreadable = 0xFFF1;

// Index of a version record; null (the record could not be read) gives
// kWindowsVersionUnreadable.
int windowsVersionIndex(const WindowsVersionRecord *record);
// Display name of the indices the gate refuses; empty for the others.
std::string windowsVersionName(int index);
// Audio endpoint notifications exist from the 6.0 versions on; unknown and
// unreadable versions are let through.
bool windowsVersionHasEndpointNotifications(int index);
// This machine's index.
int systemWindowsVersionIndex();
