#include "classroomcovers.h"

#include <QEvent>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace {

// The name the lesson test harness finds the window's questions by, too.
const QString kQuestionName = QStringLiteral("classPopup");
const char kLayerProperty[] = "coverLayer";

// -1: not a cover.
int layerOf(const QWidget *widget)
{
    const QVariant layer = widget->property(kLayerProperty);
    return layer.isValid() ? layer.toInt() : -1;
}

// Fits one cover to its window's classroom whenever the window or its title
// bar changes size; the title bar's height is read at each fit, as a new
// screen scale changes it.
class ClassroomFit : public QObject
{
public:
    ClassroomFit(QWidget *cover, QWidget *titleBar)
        : QObject(cover)
        , m_cover(cover)
        , m_titleBar(titleBar)
    {
        if (QWidget *window = cover->parentWidget())
            window->installEventFilter(this);
        if (titleBar)
            titleBar->installEventFilter(this);
        fit();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && (watched == m_cover->parentWidget() || watched == m_titleBar))
            fit();
        return false;
    }

private:
    void fit()
    {
        QWidget *window = m_cover->parentWidget();
        if (!window)
            return;
        const int top = m_titleBar ? m_titleBar->mapTo(window, QPoint(0, m_titleBar->height())).y() : 0;
        m_cover->setGeometry(0, top, window->width(), qMax(0, window->height() - top));
    }

    QWidget *const m_cover; // the parent
    QPointer<QWidget> m_titleBar;
};

} // namespace

void setCoverLayer(QWidget *cover, CoverLayer layer)
{
    cover->setProperty(kLayerProperty, int(layer));
}

void markAsQuestion(QWidget *popup)
{
    popup->setObjectName(kQuestionName);
    setCoverLayer(popup, CoverLayer::Question);
}

void raiseCover(QWidget *cover)
{
    cover->raise();
    QWidget *window = cover->parentWidget();
    if (!window)
        return;
    const int own = layerOf(cover);
    QList<QWidget *> above;
    for (QWidget *sibling : window->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (sibling->isVisible() && layerOf(sibling) > own)
            above << sibling;
    // Stable: within a layer, the covers keep their order.
    std::stable_sort(above.begin(), above.end(),
                     [](const QWidget *a, const QWidget *b) { return layerOf(a) < layerOf(b); });
    for (QWidget *widget : qAsConst(above))
        widget->raise();
}

void keepOverClassroom(QWidget *cover, QWidget *titleBar)
{
    new ClassroomFit(cover, titleBar);
}
