/*
 * Holds a widget test to a known layout scale and lets it judge what came out on screen. The bench
 * sets screen metrics that outlive the object, so its destructor puts default ones back; widgets
 * under test belong inside its lifetime. The free functions paint a window, save or fetch its
 * picture, or measure a popup's children against each other.
 */
#include "widgettestbench.h"

#include "testimages.h"
#include "util/screenscale.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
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
    // Tested in this order, so a blank picture leaves neither a folder nor a file behind.
    return imageHasContent(image) && QDir().mkpath(QFileInfo(path).absolutePath()) && image.save(path);
}

QImage shownPicture(QWidget &window)
{
    return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

QString whyTextIsCut(const QWidget &popup)
{
    const auto *tips = popup.findChild<const QLabel *>(QStringLiteral("lblTips"));
    const auto *content = popup.findChild<const QWidget *>(QStringLiteral("wgtContent"));
    const auto *title = popup.findChild<const QWidget *>(QStringLiteral("wgtTitle"));
    if (!tips || !content || !title)
        return QStringLiteral("not a notice popup");
    // The children may sit at different depths, so their corners are mapped into the popup's
    // coordinates before any rectangles are compared.
    const auto placed = [&popup](const QWidget *widget) {
        return QRect(widget->mapTo(&popup, QPoint()), widget->size());
    };
    const int needed = tips->heightForWidth(tips->width());
    if (tips->height() < needed)
        return QStringLiteral("the text needs %1 px, its label is %2 px high").arg(needed).arg(tips->height());
    const QRect text = placed(tips);
    if (!placed(content).contains(text))
        return QStringLiteral("the text reaches out of its box");
    if (!popup.rect().contains(placed(content)))
        return QStringLiteral("the box reaches out of the popup");
    if (text.top() < placed(title).bottom())
        return QStringLiteral("the text starts under the title bar");
    const auto *buttons = popup.findChild<const QWidget *>(QStringLiteral("wgtButtons"));
    // QRect::bottom() is the last row inside: text with top 40 and height 60 ends at 99, which
    // clears buttons that start at 100 but not at 99.
    if (buttons && buttons->isVisible() && text.bottom() >= placed(buttons).top())
        return QStringLiteral("the text runs under the buttons");
    return QString();
}
