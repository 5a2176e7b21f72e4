#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class OlmoDocumentOperate;
}

// The rotate and close bar of the shown document.
class OlmoDocumentOperate : public QWidget
{
    Q_OBJECT
public:
    explicit OlmoDocumentOperate(QWidget *parent = nullptr);
    ~OlmoDocumentOperate() override;

    // The page stands (true) or lies; the rotate button shows which.
    void setVertical(bool vertical);
    bool isVertical() const { return m_vertical; }
    // Only a page of A4 proportions can be turned upright.
    void setRotateEnabled(bool enabled);
    bool isRotateEnabled() const;

signals:
    void sig_Rotate_Btn_clicked();
    void sig_Close_Btn_clicked();

private slots:
    void on_Rotate_Btn_clicked();
    void on_Close_Btn_clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    std::unique_ptr<Ui::OlmoDocumentOperate> m_ui;
    bool m_vertical = false;
};
