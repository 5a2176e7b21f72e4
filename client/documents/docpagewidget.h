#pragma once

#include <QString>
#include <QWidget>

#include <memory>

class QTimer;
class TavroDocManager;

namespace Ui {
class DocPageWidget;
}

// Loads the page images of the shown document: tells the view when the
// current page's file can be shown, asks for it when it is missing, and
// fetches the next two pages ahead. Fast page turns only look at the last
// page asked for.
class DocPageWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kLoadDelayMs = 200;
    static constexpr int kLookAhead = 2;

    // The model is not owned and outlives the widget.
    explicit DocPageWidget(TavroDocManager *model, QWidget *parent = nullptr);
    ~DocPageWidget() override;

    // A negative page is ignored.
    void setCurrentPage(int page);
    int currentPage() const { return m_currentPage; }
    // Empty: answered at once; otherwise looked at after kLoadDelayMs.
    void setImagePath(const QString &path);

signals:
    void sigImagePage(const QString &str);
    void sigDownPageBegin();
    void sigDownPageFailed(const QString &error);

public slots:
    void onDownActivePageResult(const QString &fileId, bool result, int page, int total);
    void onDownPageResult(const QString &fileId, bool isSuccess, int page, int total);

private:
    void loadImage();
    void prefetchAfter(int page);

    std::unique_ptr<Ui::DocPageWidget> m_ui;
    TavroDocManager *const m_model;
    int m_currentPage = 0;
    QString m_imagePath;
    QTimer *m_loadTimer; // no parent; deleted deferred with the widget
};
