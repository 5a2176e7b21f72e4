#include "popuppicture.h"

#include "log/tavrolog.h"

#include <QFile>
#include <QLabel>
#include <QMovie>

namespace {
const QString kPictureIconStyle = QStringLiteral("background-color: rgba(255, 58, 115, 0);border-image:url(%1)");
} // namespace

void showPopupPicture(QLabel *label, const QString &path, const QSize &size, QPointer<QMovie> &movie)
{
    label->setFixedSize(size);
    if (movie)
        movie->deleteLater();
    label->clear();
    if (!QFile::exists(path)) {
        TLOG_WARN(QStringLiteral("no picture at %1").arg(path));
        label->setStyleSheet(kPictureIconStyle.arg(QString()));
        return;
    }
    if (path.endsWith(QLatin1String(".gif"))) {
        movie = new QMovie(path, QByteArray(), label);
        movie->setSpeed(110);
        movie->setScaledSize(size);
        label->setMovie(movie);
        movie->start();
        label->setStyleSheet(kPictureIconStyle.arg(QString()));
        return;
    }
    label->setStyleSheet(kPictureIconStyle.arg(path));
}
