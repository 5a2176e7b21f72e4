/*
 * Keeps a row of numbered buttons in step with a page count and a current page. The sliding window
 * is stored nowhere but in the button texts, which numberOf reads back for clicks, highlighting,
 * ellipses and window moves. setPageCount, number clicks and the previous and next slots end in
 * sigSetCurrentPage, which the constructor ties to slotSetCurrentPage, where the row is recentred
 * and restyled. sigCurrentPage goes out from clicks and single steps, not from setPageCount.
 */
#include "pageturningwidget.h"

#include "documentresources.h"
#include "util/screenscale.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace {
// Six pages fit the six buttons one to one; with seven, the ends hold 1 and 7 and the middle shows
// four of the five pages between.
constexpr uint kWindowPages = 7; // from this count on the middle four slide

QPushButton *squareButton(QWidget *parent)
{
    auto *button = new QPushButton(parent);
    // One scaled value for both sides keeps the button square, and equal minimum and maximum sizes
    // stop the layout from stretching it.
    const QSize side(scaledMin(22), scaledMin(22));
    button->setMinimumSize(side);
    button->setMaximumSize(side);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QPushButton *pictureButton(QWidget *parent, const QString &image)
{
    QPushButton *button = squareButton(parent);
    button->setStyleSheet(QStringLiteral("QPushButton{border:none;border-image:url(%1);}").arg(image));
    return button;
}
} // namespace

PageTurningWidget::PageTurningWidget(QWidget *parent)
    : QWidget(parent)
{
    ensureDocumentResources();
    const QString font = QStringLiteral("font-family:\"Microsoft YaHei\";font-size:%1px;line-height:%2px;"
                                        "border-radius:1px;border:none;")
                             .arg(scaledMin(12))
                             .arg(scaledHeight(14));
    m_normalStyle = QStringLiteral("QPushButton{background-color:#ffffff;color:rgba(133,133,133,1);%1}"
                                   "QPushButton:hover{color:rgba(70,69,255,1);}")
                        .arg(font);
    m_currentStyle = QStringLiteral("QPushButton{background-color:rgba(70,69,255,1);color:#ffffff;%1}").arg(font);

    m_previous = pictureButton(this, QStringLiteral(":/images/document/leftArrows.png"));
    m_next = pictureButton(this, QStringLiteral(":/images/document/rightArrows.png"));
    m_leftEllipsis = pictureButton(this, QStringLiteral(":/images/document/more.png"));
    m_rightEllipsis = pictureButton(this, QStringLiteral(":/images/document/more.png"));
    for (int i = 0; i < kNumberButtons; ++i) {
        QPushButton *button = squareButton(this);
        button->setStyleSheet(m_normalStyle);
        // The captured index is the button's fixed place, not its page: the label slides, so it is
        // read at click time.
        connect(button, &QPushButton::clicked, this, [this, i] { onNumberClicked(i); });
        m_numbers.append(button);
    }
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(scaledWidth(4));
    row->addStretch();
    row->addWidget(m_previous);
    // The places in m_numbers are fixed here: 0 is the first page, 1 to 4 the sliding middle, 5
    // the last page.
    row->addWidget(m_numbers.at(0));
    row->addWidget(m_leftEllipsis);
    for (int i = 1; i <= 4; ++i)
        row->addWidget(m_numbers.at(i));
    row->addWidget(m_rightEllipsis);
    row->addWidget(m_numbers.at(5));
    row->addWidget(m_next);
    resize(scaledSize(280, 24));

    // Explicitly hidden children stay hidden when the pager itself is shown, so only the arrows
    // appear before the first setPageCount.
    for (QPushButton *button : qAsConst(m_numbers))
        button->hide();
    m_leftEllipsis->hide();
    m_rightEllipsis->hide();
    connect(m_previous, &QPushButton::clicked, this, &PageTurningWidget::slotPreviousPage);
    connect(m_next, &QPushButton::clicked, this, &PageTurningWidget::slotNextPage);
    connect(this, &PageTurningWidget::sigSetCurrentPage, this, &PageTurningWidget::slotSetCurrentPage);
}

// The empty label of an unused button reads as 0, which matches no valid page, as pages count from
// 1.
uint PageTurningWidget::numberOf(int button) const
{
    return m_numbers.at(button)->text().toUInt();
}

void PageTurningWidget::setPageCount(uint count, uint current)
{
    if (count != m_count) {
        m_count = count;
        resetNumberButtons();
    }
    // Checked against the count just stored, so page 8 is accepted when the count grows from 5 to
    // 10 in the same call.
    if (current != 0 && current <= m_count)
        m_current = current;
    emit sigSetCurrentPage();
}

// With 3 pages the buttons read 1 2 3 and the rest are blank and hidden; with 20 they read 1 2 3 4
// 5 20 until centreWindow moves the middle.
void PageTurningWidget::resetNumberButtons()
{
    if (m_count < kWindowPages) {
        for (int i = 0; i < kNumberButtons; ++i) {
            m_numbers.at(i)->setVisible(uint(i) < m_count);
            m_numbers.at(i)->setText(uint(i) < m_count ? QString::number(i + 1) : QString());
        }
        return;
    }
    for (int i = 0; i < kNumberButtons - 1; ++i)
        m_numbers.at(i)->setText(QString::number(i + 1));
    m_numbers.at(kNumberButtons - 1)->setText(QString::number(m_count));
    for (QPushButton *button : qAsConst(m_numbers))
        button->show();
}

void PageTurningWidget::showMiddle(uint start)
{
    for (int i = 1; i <= 4; ++i)
        m_numbers.at(i)->setText(QString::number(start + uint(i) - 1));
}

// Places the four middle numbers around the current page. Of 20 pages, current page 10 gives start
// 8 and the row 1 8 9 10 11 20; pages up to 4 keep the middle at 2 to 5.
void PageTurningWidget::centreWindow()
{
    if (m_count < kWindowPages)
        return;
    uint start = m_current <= 4 ? 2 : m_current - 2;
    // The middle must end before the last page's own button: of 20 pages, current page 19 gives
    // start 17, which is pulled back to 16 for 16 to 19.
    if (start + 4 >= m_count)
        start = m_count - 4;
    showMiddle(start);
    m_numbers.at(0)->setText(QStringLiteral("1"));
    m_numbers.at(kNumberButtons - 1)->setText(QString::number(m_count));
}

void PageTurningWidget::slotSetCurrentPage()
{
    centreWindow();
    for (int i = 0; i < kNumberButtons; ++i)
        m_numbers.at(i)->setStyleSheet(numberOf(i) == m_current ? m_currentStyle : m_normalStyle);
    updateEllipses();
}

void PageTurningWidget::updateEllipses()
{
    m_leftEllipsis->hide();
    m_rightEllipsis->hide();
    // Only while the row is on screen: a hidden owner shows no markers.
    if (!m_numbers.first()->isVisible() || !m_numbers.last()->isVisible())
        return;
    // A marker stands for at least one skipped page: 1 beside 2 needs none, 1 beside 3 does.
    m_leftEllipsis->setVisible(numberOf(0) + 1 < numberOf(1));
    m_rightEllipsis->setVisible(numberOf(4) + 1 < numberOf(5));
}

void PageTurningWidget::onNumberClicked(int button)
{
    m_current = numberOf(button);
    // The repaint may slide the labels, so the page reported afterwards comes from m_current and
    // not from the button again.
    emit sigSetCurrentPage();
    emit sigCurrentPage(m_current);
}

void PageTurningWidget::slotPreviousPage()
{
    if (m_current <= 1)
        return;
    --m_current;
    // Reported before the repaint, so a directly connected listener still finds the old row but
    // already the new currentPage.
    emit sigCurrentPage(m_current);
    emit sigSetCurrentPage();
}

void PageTurningWidget::slotNextPage()
{
    if (m_current >= m_count)
        return;
    ++m_current;
    emit sigCurrentPage(m_current);
    emit sigSetCurrentPage();
}

// Shifts the middle four pages back without touching the current page: a middle starting at 16
// restarts at 12, and one starting below 6 stops at 2, since 1 has its own button.
void PageTurningWidget::slotLeftMove()
{
    if (m_count < kWindowPages)
        return;
    const uint a = numberOf(1);
    if (a == 2)
        return;
    showMiddle(a < 6 ? 2 : a - 4);
    updateEllipses();
}

void PageTurningWidget::slotRightMove()
{
    if (m_count < kWindowPages)
        return;
    const uint a = numberOf(4);
    if (a == m_count - 1)
        return;
    // The middle may end at the page before the last at most. Of 20 pages, a middle ending at 11
    // moves on to 12 to 15, one ending at 17 to 16 to 19.
    const uint end = qMin(a + 4, m_count - 1);
    showMiddle(end - 3);
    updateEllipses();
}

QString PageTurningWidget::visibleText() const
{
    QStringList shown;
    const auto add = [&shown, this](QPushButton *button) {
        // The current page is recognised by its style sheet, so the text reports what was painted
        // and not m_current.
        if (!button->isVisible())
            return;
        if (button == m_leftEllipsis || button == m_rightEllipsis)
            shown << QStringLiteral("…");
        else if (button->styleSheet() == m_currentStyle)
            shown << QLatin1Char('[') + button->text() + QLatin1Char(']');
        else
            shown << button->text();
    };
    add(m_numbers.at(0));
    add(m_leftEllipsis);
    for (int i = 1; i <= 4; ++i)
        add(m_numbers.at(i));
    add(m_rightEllipsis);
    add(m_numbers.at(5));
    return shown.join(QLatin1Char(' '));
}
