#pragma once

#include "networkpopup.h"
#include "popupinterface.h"

class QLabel;
class QStackedWidget;

// The network bubble of the classroom's title bar: quality word and icon,
// delay, loss and bandwidth, each in the colour of its grade, or a picture
// for no network. It formats and grades what it is fed.
class PopupWidget : public PopupInterface, public NetworkPopup
{
    Q_OBJECT
public:
    enum Grade { Good = 0, Normal = 1, Bad = 2 };
    enum ArrowEdge { ArrowTop = 0, ArrowLeft = 1, ArrowRight = 2, ArrowBottom = 3 };

    explicit PopupWidget(QWidget *parent);
    QWidget *widget() override { return this; }

    static Grade lossGrade(int lossPercent);
    static Grade delayGrade(int delayMs);
    static QString gradeColor(Grade grade);

    // Bit rates in kilobits per second, loss in percent, delay in ms.
    void setNetworkState(int txKBitRate, int rxKBitRate, int packetLossRate, int delay) override;
    void setNetworkAvailable(bool available) override;
    // The edge that carries the pointer; another value draws none.
    void setArrowDirection(int edge) override;
    // Shifts a pointer on the top or bottom edge.
    void setArrowPosition(int offset);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void buildForm();
    void scaleFixedSpacers();

    int m_arrowX = 0;
    int m_arrowY = 0;
    int m_arrowOffset = 0;
    int m_arrowEdge = ArrowTop;
    // Scaled lengths: pointer tip inset and width, box inset, corner radius.
    int m_tipInset = 0;
    int m_pointerWidth = 0;
    int m_boxInset = 0;
    int m_radius = 0;

    QStackedWidget *m_stack = nullptr;
    QWidget *m_page = nullptr;
    QWidget *m_noNetworkPage = nullptr;
    QLabel *m_lbState = nullptr;
    QLabel *m_lbStateLogo = nullptr;
    QLabel *m_lbStateText = nullptr;
    QLabel *m_lbDelay = nullptr;
    QLabel *m_lbDelayText = nullptr;
    QLabel *m_lbLoss = nullptr;
    QLabel *m_lbLossText = nullptr;
    QLabel *m_lbWidth = nullptr;
    QLabel *m_lbWidthTxLogo = nullptr;
    QLabel *m_lbWidthTxText = nullptr;
    QLabel *m_lbWidth2 = nullptr;
    QLabel *m_lbWidthRxLogo = nullptr;
    QLabel *m_lbWidthRxText = nullptr;
    QLabel *m_lbNoNet = nullptr;
};
