/*
 * Restyles the list that QComboBox opens: selection off, a flat delegate, and a container with a
 * border of its own.
 */
#include "widgets/mycombobox.h"

#include "widgets/nofocusframedelegate.h"

#include <QAbstractItemView>

MyComboBox::MyComboBox(QWidget *parent)
    : QComboBox(parent)
{
    view()->setSelectionMode(QAbstractItemView::NoSelection);
    setItemDelegate(new NoFocusFrameDelegate(this));
    if (QWidget *container = view()->parentWidget()) {
        container->setWindowFlags(container->windowFlags() | Qt::NoDropShadowWindowHint);
        // The name ties the border to the container; a bare QWidget rule would reach its children
        // too.
        container->setObjectName(QStringLiteral("containerObj"));
        container->setStyleSheet(QStringLiteral("QWidget#containerObj{border:1px solid rgba(213,213,226,1);}"));
    }
}

void MyComboBox::setAccent(bool accent)
{
    m_accent = accent;
    // With another delegate installed, only the flag changes.
    if (auto *delegate = qobject_cast<NoFocusFrameDelegate *>(itemDelegate()))
        delegate->setAccent(accent);
    update();
}
