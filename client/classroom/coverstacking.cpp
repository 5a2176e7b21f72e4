#include "coverstacking.h"

#include <QWidget>

namespace {

// The name the lesson test harness finds the window's questions by, too.
const QString kQuestionName = QStringLiteral("classPopup");

} // namespace

void markAsQuestion(QWidget *popup)
{
    popup->setObjectName(kQuestionName);
}

void raiseUnderQuestions(QWidget *cover)
{
    cover->raise();
    QWidget *host = cover->parentWidget();
    if (!host)
        return;
    for (QWidget *question : host->findChildren<QWidget *>(kQuestionName, Qt::FindDirectChildrenOnly))
        if (question->isVisible())
            question->raise();
}
