#pragma once

class QWidget;

// The network bubble of the classroom's title bar. The classroom shows it;
// the whiteboard's popups implement it. The bubble is a widget of its
// parent's and goes with it.
class NetworkPopup
{
public:
    virtual ~NetworkPopup() = default;

    virtual QWidget *widget() = 0;
    virtual void setNetworkAvailable(bool available) = 0;
    // Bit rates in kilobits per second, loss in percent, delay in ms.
    virtual void setNetworkState(int txKBitRate, int rxKBitRate, int packetLossRate, int delay) = 0;
    // 0 top, 1 left, 2 right, 3 bottom; another value draws no pointer.
    virtual void setArrowDirection(int edge) = 0;
};
