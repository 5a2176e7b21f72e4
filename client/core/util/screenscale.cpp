#include "util/screenscale.h"

#include "system/tavrogetsysinfo.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSpacerItem>

#include <cmath>

namespace {

ScreenMetrics &cache()
{
    static ScreenMetrics metrics;
    return metrics;
}

bool metricsKnown()
{
    const ScreenMetrics &metrics = cache();
    return metrics.width >= 1 && metrics.dpiX >= 1 && metrics.dpiY >= 1;
}

bool ensureMetrics()
{
    return metricsKnown() || (loadScreenMetrics(0) && metricsKnown());
}

int scaleValue(int value, double factor)
{
    if (value == 0)
        return 0;
    if (value < 0)
        return -scaleValue(-value, factor);
    const int scaled = int(value * factor);
    return scaled < 1 ? 1 : scaled;
}

int dpiScaleValue(int value, int dpi)
{
    if (value == 0)
        return 0;
    if (value < 0)
        return -dpiScaleValue(-value, dpi);
    const int scaled = int(qint64(value) * dpi / 111);
    return scaled < 1 ? 1 : scaled;
}

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

bool isSystemSeven()
{
    return tavroGetSysInfo::instance()->systemName().startsWith(QLatin1Char('7'));
}

} // namespace

ScreenMetrics screenMetrics()
{
    return cache();
}

void setScreenMetrics(const ScreenMetrics &metrics)
{
    cache() = metrics;
}

bool loadScreenMetrics(int index)
{
    if (cache().index == index && index >= 0)
        return true;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (index < 0 || index >= screens.size())
        return false;
    const QScreen *screen = screens.at(index);
    const QSize size = screen->size();
    if (size.width() < 1)
        return false;
    cache() = ScreenMetrics {index, size.width(), size.height(), int(screen->physicalDotsPerInchX()),
                             int(screen->physicalDotsPerInchY())};
    return true;
}

double scaleFactor()
{
    if (!ensureMetrics())
        return 1.0;
    const double d = cache().dpiX / 111.0;
    const double w = cache().width / 1440.0;
    return std::max(std::min(0.66, d), std::min(std::max(d, 1.5), w));
}

QSize scaledSize(int w, int h)
{
    const double factor = scaleFactor();
    return QSize(scaleValue(w, factor), scaleValue(h, factor));
}

QSize scaledQSize(const QSize &size)
{
    return scaledSize(size.width(), size.height());
}

int scaledWidth(int n)
{
    return scaledSize(n, n).width();
}

int scaledHeight(int n)
{
    return scaledSize(n, n).height();
}

int scaledMin(int n)
{
    const QSize size = scaledSize(n, n);
    return std::min(size.width(), size.height());
}

QSize dpiScaledSize(int w, int h)
{
    if (isSystemSeven())
        return scaledSize(w, h);
    if (!ensureMetrics())
        return QSize(w, h);
    return QSize(dpiScaleValue(w, cache().dpiX), dpiScaleValue(h, cache().dpiY));
}

QSize dpiScaledQSize(const QSize &size)
{
    return dpiScaledSize(size.width(), size.height());
}

int dpiScaledWidth(int n)
{
    return dpiScaledSize(n, n).width();
}

int dpiScaledHeight(int n)
{
    return dpiScaledSize(n, n).height();
}

int dpiScaledMin(int n)
{
    const QSize size = dpiScaledSize(n, n);
    return std::min(size.width(), size.height());
}

QString scaleStyleSheet(const QString &styleSheet)
{
    static const QString unit = QStringLiteral("pxSize");
    constexpr int kLargest = 300;
    const double factor = scaleFactor();

    QString result;
    result.reserve(styleSheet.size());
    int copied = 0;
    for (int at = styleSheet.indexOf(unit); at >= 0; at = styleSheet.indexOf(unit, at + unit.size())) {
        int digitsStart = at;
        while (digitsStart > copied && isAsciiDigit(styleSheet.at(digitsStart - 1)))
            --digitsStart;
        // The longest tail written as a plain number (no leading zero) that
        // is at most 300: what rewriting from 300 down to 0 would pick.
        int numberStart = -1;
        int value = 0;
        for (int length = std::min(3, at - digitsStart); length >= 1; --length) {
            const int start = at - length;
            if (length > 1 && styleSheet.at(start) == QLatin1Char('0'))
                continue;
            int candidate = 0;
            for (int i = start; i < at; ++i)
                candidate = candidate * 10 + (styleSheet.at(i).unicode() - '0');
            if (candidate <= kLargest) {
                numberStart = start;
                value = candidate;
                break;
            }
        }
        if (numberStart < 0)
            continue;
        result.append(QStringView(styleSheet).mid(copied, numberStart - copied));
        result.append(QString::number(scaleValue(value, factor)));
        result.append(QLatin1String("px"));
        copied = at + unit.size();
    }
    result.append(QStringView(styleSheet).mid(copied));
    return result;
}

void scaleSpacer(QSpacerItem *spacer)
{
    if (!spacer)
        return;
    const QSizePolicy policy = spacer->sizePolicy();
    if (policy.horizontalPolicy() != QSizePolicy::Fixed && policy.verticalPolicy() != QSizePolicy::Fixed)
        return;
    const QSize minimum = spacer->minimumSize();
    spacer->changeSize(scaledWidth(minimum.width()), scaledWidth(minimum.height()), policy.horizontalPolicy(),
                       policy.verticalPolicy());
}

bool pageTallerThanArea(const QSize &page, const QSize &area, int *margin)
{
    const int pw = page.width();
    const int ph = page.height();
    const int aw = area.width();
    const int ah = area.height();
    if (pw == 0 || ph == 0 || aw == 0 || ah == 0)
        return true;
    if (std::abs(pw / 210.0 * 297.0 - ph) <= 3.0)
        return true;
    const int usedMargin = pw / ph > aw / ah ? 2 : scaledWidth(8) + 2;
    if (margin)
        *margin = usedMargin;
    return qint64(aw - usedMargin) * ph / pw > ah;
}
