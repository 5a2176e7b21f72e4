#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class MyTitlebar;
}

// The coloured bar with a title and a close button at the top of the frameless
// update windows. Its colour tells the edition: blue-violet for the teacher's,
// orange for the student's (and for any other role). The label's font and the
// button's look come from each program's skin, by object name.
class MyTitlebar : public QWidget
{
    Q_OBJECT
public:
    explicit MyTitlebar(QWidget *parent = nullptr);
    ~MyTitlebar() override;

    void setTitle(const QString &title);

signals:
    // The bar closes nothing itself; its owner decides.
    void sigCloseWidget();

private slots:
    void on_btnClose_clicked();

private:
    std::unique_ptr<Ui::MyTitlebar> m_ui;
};
