#pragma once

#include <QPointer>
#include <QSize>
#include <QString>

class QLabel;
class QMovie;

// Shows a popup's picture on its label, which takes the given size: a path
// ending in ".gif" (in small letters) plays as an animation at 110 % speed,
// any other is drawn as the label's border image, stretched over it. A
// missing file leaves the label empty. The movie shown before, if any, goes;
// movie holds the new one.
void showPopupPicture(QLabel *label, const QString &path, const QSize &size, QPointer<QMovie> &movie);
