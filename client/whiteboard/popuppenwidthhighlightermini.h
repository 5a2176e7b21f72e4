#pragma once

#include "popuppenwidthhighlighter.h"

// The pen popup of the mini board's bar: the same, in the board's colours.
class PopupPenWidthHighlighterMini : public PopupPenWidthHighlighter
{
public:
    PopupPenWidthHighlighterMini(QWidget *parent, double width, double maximumWidth, int setupDelayMs = kSetupDelayMs);
};
