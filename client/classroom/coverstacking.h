#pragma once

class QWidget;

// The class window's covers (the reconnect mask, the check-in card) lie over
// the classroom, but never over a question the user was asked: its buttons
// stay the way out, whichever cover comes up later.

// Marks a popup as a question to the user.
void markAsQuestion(QWidget *popup);
// Raises a cover above its siblings, then the visible questions above it.
void raiseUnderQuestions(QWidget *cover);
