// The teacher's view of the mini board (the content area's place and size,
// the scroll positions) mirrored on the student's board.
#include "miniboard.h"

#include "commandobserver.h"
#include "commandsender.h"
#include "log/tavrolog.h"
#include "writingsynchronizer.h"

#include <nyDraw/drawpanel.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>

namespace {
// A view coordinate or size the board can take: a whole pixel count that any
// widget geometry holds.
bool toPixels(double value, int *pixels)
{
    if (!std::isfinite(value) || std::fabs(value) > QWIDGETSIZE_MAX)
        return false;
    *pixels = static_cast<int>(value);
    return true;
}

// A scroll bar's value for a ratio of its range; a ratio outside 0..1 is
// taken as the nearer end.
int scrollValue(const QScrollBar *bar, double ratio)
{
    const double bounded = std::isfinite(ratio) ? qBound(0.0, ratio, 1.0) : 0.0;
    return static_cast<int>(bar->maximum() * bounded);
}
} // namespace

void miniBoard::sendContentRect(const QRect &content)
{
    if (!isTeacher() || !parentWidget() || width() <= 0 || height() <= 0)
        return;
    const float boardWidth = static_cast<float>(width());
    const float boardHeight = static_cast<float>(height());
    QJsonObject view;
    view.insert(QStringLiteral("offsetX"), static_cast<float>(content.left()) / boardWidth);
    view.insert(QStringLiteral("offsetY"), static_cast<float>(content.top()) / boardHeight);
    view.insert(QStringLiteral("offsetWidth"), static_cast<float>(content.width()) / boardWidth);
    view.insert(QStringLiteral("offsetHeight"), static_cast<float>(content.height()) / boardHeight);
    m_commandSender->send(ModuleDrawPanelMini, ContentRect,
                          QString::fromUtf8(QJsonDocument(view).toJson(QJsonDocument::Indented)));
}

void miniBoard::on_hScrollBarChange(int value)
{
    sendScrollRatio(HScrollRatio, value, m_scrollArea->horizontalScrollBar()->maximum());
}

void miniBoard::on_vScrollBarChange(int value)
{
    sendScrollRatio(VScrollRatio, value, m_scrollArea->verticalScrollBar()->maximum());
}

void miniBoard::sendScrollRatio(int action, int value, int maximum)
{
    // A bar without range is at its start: "0", never the 0/0 of a division.
    const double ratio = maximum > 0 ? static_cast<double>(value) / maximum : 0.0;
    if (isTeacher() && isBoardFetched())
        m_commandSender->send(ModuleDrawPanelMini, action, QString::number(ratio, 'g', 6));
    m_drawPanel->viewport()->update();
}

void miniBoard::onPresentContentRect(float x, float y, float width, float height)
{
    // Only the teacher's board leads; a student's command would move hers.
    if (isTeacher())
        return;
    int left = 0;
    int top = 0;
    int w = 0;
    int h = 0;
    if (!toPixels(double(this->width()) * x, &left) || !toPixels(double(this->height()) * y, &top)
        || !toPixels(double(this->width()) * width, &w) || !toPixels(double(this->height()) * height, &h) || w < 0
        || h < 0) {
        TLOG_ERROR(QStringLiteral("mini board view (%1, %2, %3, %4) does not fit the board, ignored.")
                       .arg(x)
                       .arg(y)
                       .arg(width)
                       .arg(height));
        return;
    }
    m_content->move(left, top);
    m_content->setFixedSize(w, h);
    repaintBoard();
}

void miniBoard::onPresentHScrollView(double ratio)
{
    if (isTeacher())
        return;
    QScrollBar *bar = m_scrollArea->horizontalScrollBar();
    bar->setValue(scrollValue(bar, ratio));
}

void miniBoard::onPresentVScrollView(double ratio)
{
    if (isTeacher())
        return;
    QScrollBar *bar = m_scrollArea->verticalScrollBar();
    bar->setValue(scrollValue(bar, ratio));
}

void miniBoard::onRequestPresentState()
{
    sendContentRect(m_content->geometry());
    on_hScrollBarChange(m_scrollArea->horizontalScrollBar()->value());
    on_vScrollBarChange(m_scrollArea->verticalScrollBar()->value());
}
