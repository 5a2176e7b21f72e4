#pragma once

// The waits of the document store; tests shrink them.
struct DocumentTimings
{
    int pollIntervalMs = 3000; // between status requests while the service converts
    int requestTimeoutMs = 15000; // a status or image size request
    int pageTimeoutMs = 60000; // a page image download, in one attempt
};
