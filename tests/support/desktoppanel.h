#pragma once

// A desktop panel of that height along the bottom of the X server's primary
// screen, announced as a window manager does (the root window's work area),
// for tests that run on an X server of their own; 0 takes it away. True once
// Qt's primary screen reports the area the panel leaves.
bool setBottomPanel(int height);
