/*
 * Shows a drop-down list of file uploads, one row per file, near its parent's top right corner.
 * slotAddTipsWidget adds a row; slotPercent and slotTaskState pass upload news to the rows, and a
 * row's wish to retry goes out again as sigUploadAgain. Since such news can change the rows'
 * heights, each of these steps ends in adjustToTips, which sizes, places or hides the list.
 * Student names come from one lookup object shared by the rows, at once or later through its
 * signal.
 */
#include "olmoremaindwidget.h"

#include "getstudentbyclassid.h"
#include "util/screenscale.h"
#include "widgets/olmoremaindtips.h"

#include <QApplication>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
const QString kScrollBarStyle = QStringLiteral(
    "QScrollBar:vertical{width:10px;background:#FFFFFF;border:none;margin:0px;}"
    "QScrollBar::handle:vertical{background:rgba(46,48,56,0.2);border-radius:5px;min-height:10px;min-width:8px;}"
    "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;border:none;background:none;}"
    "QScrollBar::up-arrow:vertical,QScrollBar::down-arrow:vertical{height:0px;border:none;background:none;}"
    "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none;}");

QSpacerItem *fixedSpacer(int height)
{
    return new QSpacerItem(20, height, QSizePolicy::Minimum, QSizePolicy::Fixed);
}
} // namespace

OlmoRemaindWidget::OlmoRemaindWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("OlmoRemaindWidget"));
    resize(295, 281);
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    // This strip and its twin at the bottom take 30 pixels of the height, which leaves 251 of the
    // initial 281 for the scroll area.
    layout->addItem(fixedSpacer(15));
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName(QStringLiteral("scrollArea"));
    m_scrollArea->setStyleSheet(QStringLiteral("QScrollArea#scrollArea{background:transparent;border:none;}"));
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content follows the area's width, so no sideways scrolling is needed and that bar can
    // stay off.
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->verticalScrollBar()->setStyleSheet(kScrollBarStyle);
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    m_content->setStyleSheet(QStringLiteral("QWidget#scrollAreaWidgetContents{background:#FFFFFF;}"));
    m_content->resize(295, 251);
    // The scroll area takes ownership of the content, which was made without a parent.
    m_scrollArea->setWidget(m_content);
    layout->addWidget(m_scrollArea);
    layout->addItem(fixedSpacer(15));
    // The list closes like a drop-down: it must be able to hold the focus.
    setFocusPolicy(Qt::StrongFocus);
}

void OlmoRemaindWidget::slotAddTipsWidget(const QString &roomID, const QString &fileName, const QString &, qint64)
{
    // A file already listed keeps its row and its state; a second announcement changes nothing.
    for (const OlmoRemaindTips *row : qAsConst(m_rows)) {
        if (row->isForFile(fileName))
            return;
    }
    // The layouts are made with the first row and reused after that. The expanding spacer below
    // the row layout takes the spare height, so few rows stay at the top and do not spread out.
    if (!m_rowLayout) {
        auto *contentLayout = new QVBoxLayout(m_content);
        contentLayout->setObjectName(QStringLiteral("verticalLayout"));
        contentLayout->setSpacing(0);
        contentLayout->setContentsMargins(0, 0, 0, 0);
        m_rowLayout = new QVBoxLayout;
        m_rowLayout->setObjectName(QStringLiteral("m_pVBoxLayout"));
        m_rowLayout->setSpacing(0);
        contentLayout->addLayout(m_rowLayout);
        contentLayout->addItem(new QSpacerItem(20, 249, QSizePolicy::Minimum, QSizePolicy::Expanding));
    }
    int number = 1;
    for (const OlmoRemaindTips *row : qAsConst(m_rows)) {
        if (row->fileName() == roomID)
            ++number;
    }
    auto *row = new OlmoRemaindTips(m_content);
    connect(row, &OlmoRemaindTips::sigUploadAgain, this, &OlmoRemaindWidget::slotUploadAgain);
    row->setKind(number);
    row->setFile(roomID, fileName);
    // Made on first need and connected before it is asked, so that an answer by signal finds its
    // slot.
    if (!m_lookup) {
        m_lookup = new GetStudentByClassID(this);
        connect(m_lookup, &GetStudentByClassID::sigGetRoomID, this, &OlmoRemaindWidget::slotGetRoomID);
    }
    // Names that are known now go into the title right away; with an empty answer the title is
    // left for slotGetRoomID.
    const QString names = m_lookup->studentName(roomID);
    if (!names.isEmpty())
        row->setTitle(roomID, names);
    row->setState(OlmoRemaindTips::Waiting, 0);
    m_rowLayout->addWidget(row);
    // The row must be in the list before adjustToTips runs, or its height would be missing from
    // the sum.
    m_rows.append(row);
    adjustToTips();
}

void OlmoRemaindWidget::slotPercent(const QString &fileName, qint64 offset, qint64 totalSize)
{
    // The list does not search for the row concerned: each row gets the file name along with the
    // figures.
    for (OlmoRemaindTips *row : qAsConst(m_rows))
        row->onProgress(fileName, offset, totalSize);
    adjustToTips();
}

void OlmoRemaindWidget::slotTaskState(const QString &fileName, bool bSuccess)
{
    for (OlmoRemaindTips *row : qAsConst(m_rows))
        row->onTaskState(fileName, bSuccess);
    adjustToTips();
}

void OlmoRemaindWidget::slotUploadAgain(const QString &fileName)
{
    emit sigUploadAgain(fileName);
}

void OlmoRemaindWidget::slotGetRoomID(const QString &roomID, const QString &names)
{
    // One room can have several files, so the names are offered to all rows with the room's id.
    for (OlmoRemaindTips *row : qAsConst(m_rows))
        row->setTitle(roomID, names);
}

void OlmoRemaindWidget::adjustToTips()
{
    // Placed here too, so that a list without rows, which returns early below, still sits at its
    // corner. In a parent 1000 wide a list of 295 goes to x 703.
    if (QWidget *parent = parentWidget())
        move(parent->width() - width() - 2, 23);
    if (m_rows.isEmpty())
        return;
    int sum = 0;
    for (const OlmoRemaindTips *row : qAsConst(m_rows))
        sum += row->visibleHeight();
    // Rows exist but none takes up height, so there is nothing to show.
    if (sum == 0) {
        hide();
        return;
    }
    // The 32 covers the two 15 pixel strips and 2 pixels more: rows of 100 give a height of 132.
    // Beyond kMaxHeight the list stops growing and scrolls. The left edge depends on the width,
    // hence the second move.
    resize(m_rows.first()->width(), qMin(sum + 32, kMaxHeight));
    if (QWidget *parent = parentWidget())
        move(parent->width() - width() - 2, 23);
}

void OlmoRemaindWidget::showEvent(QShowEvent *event)
{
    // The parent may have changed size while the list was hidden, so the place is worked out
    // again.
    adjustToTips();
    QWidget::showEvent(event);
}

void OlmoRemaindWidget::focusOutEvent(QFocusEvent *event)
{
    QWidget *focused = QApplication::focusWidget();
    // Focus that went to a child, such as a row's button, is taken back so the list stays open and
    // notices the next loss. Focus elsewhere, or nowhere in the application, closes it.
    if (focused && focused != this && isAncestorOf(focused))
        setFocus();
    else
        hide();
    QWidget::focusOutEvent(event);
}

void OlmoRemaindWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    // The rounded corners fall within the strips above and below the scroll area, where its square
    // white content does not cover them.
    painter.drawRoundedRect(rect(), 4, 4);
}
