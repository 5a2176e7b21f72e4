#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QPushButton;

// The compact pager of the document library: previous, up to six numbered
// buttons with an ellipsis marker either side of the middle four, next. It
// slides the four middle numbers along with the current page and reports a
// page the user chose; it knows nothing of documents.
class PageTurningWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kNumberButtons = 6;

    explicit PageTurningWidget(QWidget *parent = nullptr);

    // After every list reply. A current page of 0 or past count is not taken.
    void setPageCount(uint count, uint current);
    uint pageCount() const { return m_count; }
    uint currentPage() const { return m_current; }

    // What a user sees, left to right: the numbers and "…" for each
    // ellipsis on screen, the current page's number in brackets.
    QString visibleText() const;

signals:
    void sigCurrentPage(uint page);
    void sigSetCurrentPage();

public slots:
    void slotSetCurrentPage();
    void slotPreviousPage();
    void slotNextPage();
    void slotLeftMove();
    void slotRightMove();

private:
    void resetNumberButtons();
    void centreWindow();
    void showMiddle(uint start);
    void updateEllipses();
    uint numberOf(int button) const;
    void onNumberClicked(int button);

    uint m_count = 0;
    uint m_current = 1;
    QList<QPushButton *> m_numbers; // children
    QPushButton *m_leftEllipsis;
    QPushButton *m_rightEllipsis;
    QPushButton *m_previous;
    QPushButton *m_next;
    QString m_normalStyle;
    QString m_currentStyle;
};
