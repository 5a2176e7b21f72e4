#pragma once

// Registers the updater's pictures, style sheets and translations. They live
// in a static library, whose resources the linker would otherwise drop.
void initUpdaterResources();
