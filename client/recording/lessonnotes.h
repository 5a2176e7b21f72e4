#pragma once

#include <QWidget>

class QPushButton;

// A notice with one acknowledging button; acknowledging it lets the caller go
// on and closes the notice.
class LessonNotes : public QWidget
{
    Q_OBJECT
public:
    explicit LessonNotes(QWidget *parent = nullptr);

signals:
    void sigContinue();

public slots:
    void on_btnKnow_clicked();
};
