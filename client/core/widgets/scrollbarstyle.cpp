/*
 * Reads a style sheet from Qt's resource system, after calling ensureCoreResources, and replaces
 * the sheet the widget had.
 */
#include "widgets/scrollbarstyle.h"

#include "widgets/coreresources.h"

#include <QFile>
#include <QWidget>

void applyScrollBarStyle(QWidget *widget)
{
    if (!widget)
        return;
    ensureCoreResources();
    QFile file(QStringLiteral(":/style/scrollbar.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    widget->setStyleSheet(QString::fromUtf8(file.readAll()));
}
