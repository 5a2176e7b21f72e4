#pragma once

// Registers the pictures of the document view parts (":/images/..."); safe
// to call more than once. The library is static, so its resources are
// registered by hand.
void ensureDocumentResources();
