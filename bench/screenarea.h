#pragma once

// An area of an X server's screen read straight from the server, as a
// person sees it, and comparisons of such pictures that leave out the cells
// that change by themselves (cameras, a clock).

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdlib>

class ScreenArea
{
public:
    ScreenArea(const QString &display, const QRect &area)
        : m_connection(xcb_connect(qPrintable(display), nullptr))
        , m_area(area)
    { }
    ~ScreenArea() { xcb_disconnect(m_connection); }
    ScreenArea(const ScreenArea &) = delete;
    ScreenArea &operator=(const ScreenArea &) = delete;

    bool isValid() const { return !xcb_connection_has_error(m_connection); }
    QSize size() const { return m_area.size(); }
    // Null when the server did not answer.
    QImage read() const
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        xcb_get_image_reply_t *reply = xcb_get_image_reply(
            m_connection,
            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(m_area.x()), int16_t(m_area.y()),
                          uint16_t(m_area.width()), uint16_t(m_area.height()), ~0u),
            nullptr);
        if (!reply)
            return QImage();
        const QImage image
            = QImage(xcb_get_image_data(reply), m_area.width(), m_area.height(), QImage::Format_RGB32).copy();
        free(reply);
        return image;
    }

private:
    xcb_connection_t *m_connection;
    QRect m_area;
};

// Cells of this many pixels square mark where a screen changes by itself.
constexpr int kLiveCellPx = 32;

// The cells of an area that change while nothing happens, watched for a while.
inline QImage liveCellsOf(const ScreenArea &area, int watchMs)
{
    const QSize size = area.size();
    QImage cells((size.width() + kLiveCellPx - 1) / kLiveCellPx, (size.height() + kLiveCellPx - 1) / kLiveCellPx,
                 QImage::Format_Mono);
    cells.fill(0);
    const QImage first = area.read();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < watchMs) {
        QThread::msleep(50);
        const QImage now = area.read();
        for (int y = 0; y < first.height() && y < now.height(); ++y) {
            for (int x = 0; x < first.width() && x < now.width(); ++x) {
                if (now.pixel(x, y) != first.pixel(x, y))
                    cells.setPixel(x / kLiveCellPx, y / kLiveCellPx, 1);
            }
        }
    }
    return cells;
}

inline bool isLive(const QImage &liveCells, const QPoint &at)
{
    const QPoint cell(at.x() / kLiveCellPx, at.y() / kLiveCellPx);
    return !liveCells.isNull() && liveCells.valid(cell) && liveCells.pixelIndex(cell) != 0;
}

// How many pixels of two pictures of the area differ by more than
// antialiasing may, outside the live cells.
inline int differingPixels(const QImage &a, const QImage &b, const QImage &liveCells)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *la = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *lb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (std::abs(qGray(la[x]) - qGray(lb[x])) > 16 && !isLive(liveCells, QPoint(x, y)))
                ++differing;
        }
    }
    return differing;
}
