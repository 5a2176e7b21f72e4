/*
 * Animates the opacity of a popup's content and settles the popup's final state when the animation
 * finishes. Both fades go through startOpacity, which returns the animation not yet started, so
 * that the caller can connect to its end first.
 */
#include "popupfader.h"

#include <QEasingCurve>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QWidget>

PopupFader::PopupFader(QWidget *popup, QWidget *content)
    : QObject(popup)
    , m_popup(popup)
    , m_content(content)
{ }

QPropertyAnimation *PopupFader::startOpacity(qreal from, qreal to, int easing)
{
    // An interrupted fade-out therefore never hides or closes the popup. The pointer is a
    // QPointer, so it is null once the last animation has deleted itself.
    if (m_running)
        m_running->stop(); // stopping early does not signal finished
    // Setting a new effect deletes the old one, the shadow included.
    auto *effect = new QGraphicsOpacityEffect(m_content);
    effect->setOpacity(from);
    m_content->setGraphicsEffect(effect);
    auto *animation = new QPropertyAnimation(effect, "opacity", this);
    animation->setDuration(m_durationMs);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setEasingCurve(QEasingCurve::Type(easing));
    m_running = animation;
    return animation;
}

void PopupFader::fadeIn()
{
    m_popup->raise();
    // InBack dips below 0 at first; the effect bounds opacity to between 0 and 1, so the content
    // just stays invisible slightly longer.
    QPropertyAnimation *animation = startOpacity(0.0, 1.0, QEasingCurve::InBack);
    connect(animation, &QPropertyAnimation::finished, this, [this] {
        // A widget holds one graphics effect at a time, so the shadow has to wait until the fade
        // no longer needs its own.
        auto *shadow = new QGraphicsDropShadowEffect(m_content);
        shadow->setOffset(0, 2);
        shadow->setColor(QColor(0, 0, 0, 77));
        shadow->setBlurRadius(30);
        m_content->setGraphicsEffect(shadow);
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void PopupFader::fadeOut(bool closeAfter)
{
    QPropertyAnimation *animation = startOpacity(1.0, 0.0, QEasingCurve::OutBack);
    connect(animation, &QPropertyAnimation::finished, this, [this, closeAfter] {
        if (closeAfter)
            m_popup->close();
        else
            m_popup->hide();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
