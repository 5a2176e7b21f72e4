#pragma once

// Makes, once per run, what a fuzz target over client code needs: a Qt core
// application and the client's log writer, writing into a folder of the
// run's own.
void prepareFuzzClient(const char *name);
