#pragma once

// Whether something composites this program's windows on the desktop, so
// that what a window leaves translucent shows what lies below it. On an X
// display without a compositing manager a translucent window shows its
// pixels as they are: what it leaves clear is black.
bool desktopComposites();
