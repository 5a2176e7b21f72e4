#pragma once

// How the local engine paces its talk with media servers.
struct MediaTimings
{
    int joinTimeoutMs = 2000; // how long a start call waits for the server's answer
    int joinResendMs = 250; // the hello goes again at this pace until answered
    int keepAliveMs = 500; // a ping to the server at this pace
    int silenceMs = 3000; // a server silent this long counts as lost
    int statusMs = 1000; // stream figures and bandwidth at this pace
    int audioMs = 100; // the levels of the microphone and of each played stream at this pace
};
