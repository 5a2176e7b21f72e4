#pragma once

// The mini board as its view commands (module 17, actions 256 to 259) reach
// it; implemented by the whiteboard. Every number is finite.
class HandleDrawPanelMiniBase
{
public:
    virtual ~HandleDrawPanelMiniBase() = default;

    virtual void onPresentContentRect(float x, float y, float width, float height) = 0;
    virtual void onPresentHScrollView(double ratio) = 0;
    virtual void onPresentVScrollView(double ratio) = 0;
    virtual void onRequestPresentState() = 0;
};
