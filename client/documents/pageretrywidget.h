#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class PageRetryWidget;
}

// The card shown where a page cannot be read, with a "retry" link.
class PageRetryWidget : public QWidget
{
    Q_OBJECT
public:
    // The picture follows the signed-in user's role, chosen once here.
    explicit PageRetryWidget(bool isTeacher, QWidget *parent = nullptr);
    ~PageRetryWidget() override;

signals:
    // "retry" when the link is activated.
    void sigClickLink(const QString &link);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    std::unique_ptr<Ui::PageRetryWidget> m_ui;
};
