#pragma once

class QWidget;

// The class window's covers lie over its classroom (below the title bar, at
// the window's size) in a fixed order, so that what a person must see or
// answer is never hidden by what came up later: the check-in card under the
// mask that says what the class waits for, and both under a question the
// user was asked, whose buttons stay the way out.

// From the lowest.
enum class CoverLayer { CheckInCard, Mask, Question };

void setCoverLayer(QWidget *cover, CoverLayer layer);
// Puts the popup on the question layer.
void markAsQuestion(QWidget *popup);
// Raises a cover above its siblings, then the visible covers of the layers
// above its own, lowest first.
void raiseCover(QWidget *cover);

// Lays the cover over the classroom of its parent window, below the title bar
// (none: from the top) and at the window's size, now and whenever the window
// or the title bar changes size.
void keepOverClassroom(QWidget *cover, QWidget *titleBar);
