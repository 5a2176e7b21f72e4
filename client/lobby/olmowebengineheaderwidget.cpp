/*
 * Builds the web shell's top bar in code and turns its clicks into signals, leaving what they mean
 * to the owner. The two buttons reach their slots through Qt's naming convention, while the upload
 * indicator is a plain label whose presses are caught by an event filter. The indicator's picture
 * and its visibility are handled apart: starting the animation does not show the label, so the
 * owner must also call setCommitVisible().
 */
#include "olmowebengineheaderwidget.h"

#include "lobbyresources.h"
#include "util/screenscale.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>
#include <QPushButton>

namespace {
// The #name selector matches the widget's object name, so the name given here must be the one
// given to makeButton(); otherwise the button stays without its picture.
QString buttonStyle(const QString &name, const QString &normal, const QString &active)
{
    return QStringLiteral("QPushButton#%1{border-image:none;border:none;image:url(:/images/%2);"
                          "image-position:center;}"
                          "QPushButton#%1:hover,QPushButton#%1:checked{image:url(:/images/%3);}")
        .arg(name, normal, active);
}

QPushButton *makeButton(const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(name);
    button->setFixedSize(scaledWidth(24), scaledHeight(24));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}
} // namespace

OlmoWebEngineHeaderWidget::OlmoWebEngineHeaderWidget(QWidget *parent)
    : QWidget(parent)
{
    ensureLobbyResources();
    setObjectName(QStringLiteral("OlmoWebEngineHeaderWidget"));
    setWindowTitle(QStringLiteral("Form"));
    resize(607, 30);
    setMinimumHeight(30);
    // 16777215 is Qt's own limit for a widget's size, so the width is free while the height stays
    // at 30.
    setMaximumSize(16777215, 30);

    m_layout = new QHBoxLayout(this);
    m_layout->setObjectName(QStringLiteral("mainLayout"));
    m_layout->setSpacing(15);
    m_layout->setContentsMargins(m_layout->contentsMargins().left(), 3, 3, 3);
    m_layout->addItem(new QSpacerItem(506, 15, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_lblCommit = new QLabel(this);
    m_lblCommit->setObjectName(QStringLiteral("lblCommit"));
    m_lblCommit->setFixedSize(24, 24);
    m_layout->addWidget(m_lblCommit);
    m_btnMin = makeButton(QStringLiteral("btnMin"), this);
    m_btnMin->setStyleSheet(
        buttonStyle(QStringLiteral("btnMin"), QStringLiteral("minNormal.png"), QStringLiteral("minActive.png")));
    m_layout->addWidget(m_btnMin);
    m_btnClose = makeButton(QStringLiteral("btnClose"), this);
    m_btnClose->setStyleSheet(
        buttonStyle(QStringLiteral("btnClose"), QStringLiteral("closeNormal.png"), QStringLiteral("closeActive.png")));
    m_layout->addWidget(m_btnClose);
    // Must come after the buttons exist and have their object names: it joins btnMin's clicked
    // signal to on_btnMin_clicked, and btnClose's likewise. Renaming either side breaks the link
    // without a compile error.
    QMetaObject::connectSlotsByName(this);

    m_lblCommit->hide();
    m_lblCommit->setScaledContents(true);
    m_lblCommit->installEventFilter(this);
}

void OlmoWebEngineHeaderWidget::setCommitVisible(bool visible)
{
    m_lblCommit->setVisible(visible);
}

void OlmoWebEngineHeaderWidget::startCommitAnimation()
{
    if (!m_movie) {
        m_movie = new QMovie(QStringLiteral(":/images/commite.gif"), QByteArray(), this);
        m_movie->setScaledSize(m_lblCommit->size());
    }
    // Set on each start, because the failure picture from endCommitAnimation() replaces the movie
    // in the label.
    m_lblCommit->setMovie(m_movie);
    m_movie->start();
}

void OlmoWebEngineHeaderWidget::endCommitAnimation(bool hide)
{
    if (m_movie)
        m_movie->stop();
    if (hide) {
        m_lblCommit->hide();
        return;
    }
    m_lblCommit->setPixmap(QPixmap(QStringLiteral(":/images/commiteFail.png")));
    m_lblCommit->show();
}

void OlmoWebEngineHeaderWidget::setButtonsLocked(bool locked)
{
    // A disabled button emits no click, so neither signal leaves the bar while it is locked.
    m_btnMin->setEnabled(!locked);
    m_btnClose->setEnabled(!locked);
}

void OlmoWebEngineHeaderWidget::setLoginState(bool isLogin)
{
    m_lblCommit->hide();
    m_btnMin->setVisible(!isLogin);
}

void OlmoWebEngineHeaderWidget::setLoginMargins(bool isLogin)
{
    // The right margin is 3 on the login page and 20 on the course list; the other three stay the
    // same.
    m_layout->setContentsMargins(12, 3, isLogin ? 3 : 20, 3);
}

void OlmoWebEngineHeaderWidget::on_btnMin_clicked()
{
    emit sigMinClicked();
}

void OlmoWebEngineHeaderWidget::on_btnClose_clicked()
{
    emit sigCloseClicked();
}

bool OlmoWebEngineHeaderWidget::eventFilter(QObject *watched, QEvent *event)
{
    // A label has no clicked signal, so the press is picked up here. The event is not consumed and
    // still reaches the label.
    if (watched == m_lblCommit && event->type() == QEvent::MouseButtonPress)
        emit sigEnterCommit();
    return QWidget::eventFilter(watched, event);
}
