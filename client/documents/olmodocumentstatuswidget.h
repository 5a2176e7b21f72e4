#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class OlmoDocumentStatusWidget;
}

// The page bar under a document: previous and next, the page number the
// teacher may type, and the page total. Reports the wish to turn or jump;
// turns nothing itself.
class OlmoDocumentStatusWidget : public QWidget
{
    Q_OBJECT
public:
    explicit OlmoDocumentStatusWidget(QWidget *parent = nullptr);
    ~OlmoDocumentStatusWidget() override;

    // current is 1-based; the edit takes 1..total.
    void setPageInfo(int current, int total);
    // A student gets no buttons and cannot type.
    void setTurningAllowed(bool allowed);
    void setPrevEnabled(bool enabled);
    void setNextEnabled(bool enabled);
    void setEditEnabled(bool enabled);

signals:
    void sigPre();
    void sigNext();
    // page is 0-based.
    void sigSetActivePage(int page);

public slots:
    void onEditFinished();

private slots:
    void on_pageEdit_editingFinished();
    void on_pageEdit_textChanged(const QString &arg1);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    std::unique_ptr<Ui::OlmoDocumentStatusWidget> m_ui;
    int m_currentPage = 0;
};
