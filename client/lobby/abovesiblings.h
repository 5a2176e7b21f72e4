#pragma once

#include <QObject>
#include <QPointer>

#include <vector>

class QWidget;

// Keeps chosen children of a widget above all their other siblings: whenever
// another child is added, shown or raised, the kept ones are raised again
// after it. Notes that must stay readable over every dialog of their window.
//
// One keeper serves all of a parent's kept children and watches only the
// others: a kept child's raise, its own or the keeper's, starts nothing. Two
// kept children that each reacted to the other's raise would raise each
// other on every pass of the event loop for as long as both showed.
class AboveSiblings : public QObject
{
    Q_OBJECT
public:
    // The parent's keeper, made (as the parent's child) on first use.
    static AboveSiblings *of(QWidget *parent);

    // A child of the keeper's parent, kept above the others from now on, in
    // the order kept (the last on top).
    void keep(QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit AboveSiblings(QWidget *parent);
    bool isKept(const QObject *object) const;
    void raiseLater();

    QWidget *const m_parent;
    std::vector<QPointer<QWidget>> m_kept;
    bool m_raiseQueued = false;
};
