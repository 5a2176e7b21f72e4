#pragma once

#include <QImage>

// A picture that is more than one flat colour: a rendered widget that drew
// something.
bool imageHasContent(const QImage &image);
