/*
 * Shows a list of tips as rich text in a label over a painted bubble. setDeviceKind looks up the
 * lines, builds the HTML and picks the size; paintEvent works out the box and its pointer from the
 * current size, so a resize is enough to move both.
 */
#include "widgets/mytooltipswidget.h"

#include "util/screenscale.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

const char kFamily[] = "Microsoft YaHei";

// Kinds are matched exactly, "carema" in that spelling. Another kind gives an empty list, which
// setDeviceKind turns into an empty body.
QStringList tipLines(const QString &kind)
{
    if (kind == QLatin1String("carema")) {
        return {QStringLiteral("1. 杀毒软件（如360卫士，百度卫士等）弹出提示信息，请选择“允许“；"),
                QStringLiteral("2. 请确认摄像头已连接并开启；"), QStringLiteral("3. 请确认摄像头没有被其他程序占用；"),
                QStringLiteral("4. 请重新插拔摄像头或者更换摄像头插口；"), QStringLiteral("5. 请尝试重启电脑。")};
    }
    if (kind == QLatin1String("mic")) {
        return {QStringLiteral("温馨提示：如果您无法看到绿条滚动，请按以下方式排查："),
                QStringLiteral("1 若杀毒软件（如360卫士，百度卫士等）弹出提示信息，请选择“允许”；"),
                QStringLiteral("2 确认麦克风已经连接并开启；"),
                QStringLiteral("3 确认麦克风已经插入电脑的麦克风插孔中，并且麦克风声音已调到最大；"),
                QStringLiteral("4 如果麦克风仍然没有声音，换一个插头重新插入麦克风；"),
                QStringLiteral("5 确认扬声器与耳机插孔没有插反；"),
                QStringLiteral("6 尝试重启电脑。")};
    }
    if (kind == QLatin1String("sound")) {
        return {QStringLiteral("温馨提示：如果您无法看到听到声音，请按以下方式排查："),
                QStringLiteral("1 若杀毒软件（如360卫士，百度卫士等）弹出提示信息，请选择“允许”；"),
                QStringLiteral("2 确认扬声器已经连接并开启；"),
                QStringLiteral("3 确认扬声器已经插入电脑的麦克风插孔中，并且扬声器声音已调到最大；"),
                QStringLiteral("4 如果扬声器仍然没有声音，换一个插头重新插入扬声器；"),
                QStringLiteral("5 确认扬声器与耳机插孔没有插反；"),
                QStringLiteral("6 尝试重启电脑。")};
    }
    return {};
}

} // namespace

MyToolTipsWidget::MyToolTipsWidget(QWidget *parent)
    : QWidget(parent)
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    // As a window, it stays see-through where paintEvent draws nothing: at the corners and on both
    // sides of the pointer.
    setAttribute(Qt::WA_TranslucentBackground);
    resize(scaledSize(430, 177));
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(0);
    const int margin = scaledWidth(15);
    layout->setContentsMargins(margin, margin, margin, margin);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("lbText"));
    m_text->setStyleSheet(
        QStringLiteral("QLabel{font-size:%1px;font-family:%2;font-weight:400;color:rgba(255,255,255,1);}")
            .arg(scaledWidth(12))
            .arg(QLatin1String(kFamily)));
    layout->addWidget(m_text);
    // Takes up the spare height, which keeps the text at the top.
    layout->addItem(new QSpacerItem(scaledWidth(20), scaledWidth(40), QSizePolicy::Minimum, QSizePolicy::Expanding));
}

void MyToolTipsWidget::setDeviceKind(const QString &kind)
{
    const QStringList lines = tipLines(kind);
    const int margin = scaledWidth(4);
    QString body;
    for (const QString &line : lines) {
        // A single arg call fills both %1 markers. The line goes in last, so that a percent marker
        // inside it could not be taken for one of the later arguments, and escaped, so that it is
        // shown as plain text.
        body += QStringLiteral("<p style=\" margin-top:%1px; margin-bottom:%1px; margin-left:0px; margin-right:0px; "
                               "-qt-block-indent:0; text-indent:0px;\"><span style=\" font-family:'%2'; "
                               "font-size:%3px; font-weight:400; color:#ffffff;\">%4</span></p>")
                    .arg(margin)
                    .arg(QLatin1String(kFamily))
                    .arg(scaledWidth(12))
                    .arg(line.toHtmlEscaped());
    }
    // The spans above set their own font, so the family and size of the body tag do not show in
    // the tips.
    m_text->setText(
        QStringLiteral(
            "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" \"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
            "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">\n"
            "p, li { white-space: pre-wrap; }\n"
            "</style></head><body style=\" font-family:'SimSun'; font-size:9pt; font-weight:400; "
            "font-style:normal;\">\n")
        + body + QStringLiteral("</body></html>"));
    // This kind has five lines against seven for the others, hence 40 less in height. An unknown
    // kind keeps the current size.
    if (kind == QLatin1String("carema"))
        resize(scaledSize(430, 137));
    else if (!lines.isEmpty())
        resize(scaledSize(430, 177));
}

void MyToolTipsWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0, 0, 0, 204));
    painter.setPen(Qt::NoPen);
    const int w = width();
    const int h = height();
    const int s1 = scaledWidth(1);
    // Unscaled at 430 by 177, the box runs from y 1 to 169, and the pointer goes from its base at
    // 169, x 208 to 222, to its tip at 176. They meet without overlapping; with a translucent
    // brush an overlap would show as a darker strip.
    painter.drawRoundedRect(QRectF(s1, s1, w - scaledWidth(2), h - scaledWidth(9)), scaledWidth(2), scaledWidth(6));
    const QPointF pointer[] = {{qreal(w / 2 - scaledWidth(7)), qreal(h - scaledWidth(8))},
                               {qreal(w / 2 + scaledWidth(7)), qreal(h - scaledWidth(8))},
                               {qreal(w / 2), qreal(h - s1)}};
    painter.drawPolygon(pointer, 3);
}
