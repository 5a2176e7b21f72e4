#include "widgettestbench.h"

#include "testimages.h"
#include "util/screenscale.h"

#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QWidget>

WidgetTestBench::WidgetTestBench()
{
    setScreenMetrics(ScreenMetrics {0, 1440, 900, 111, 111});
}

WidgetTestBench::~WidgetTestBench()
{
    setScreenMetrics(ScreenMetrics());
}

void paintBackground(QWidget &window, const QColor &color)
{
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, color);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
}

bool saveScreenshot(QWidget &widget, const QString &path)
{
    const QImage image = widget.grab().toImage();
    return imageHasContent(image) && QDir().mkpath(QFileInfo(path).absolutePath()) && image.save(path);
}

QImage shownPicture(QWidget &window)
{
    return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}
