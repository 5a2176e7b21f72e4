#pragma once

#include <QJsonDocument>
#include <QPixmap>
#include <QString>

// The user's head image from the admin service: the query, the reply and the
// round picture made of it.
namespace HeadImage {

constexpr int kRadius = 15;

// "getHeadImageByLoginUser?userName=..&type=..&gender=.." under the admin
// service, the name percent-encoded.
QString queryUrl(const QString &userName, int role, int gender);

// The picture of a reply object with "userName" and "content" (Base64), made
// round; null, with the reason logged, when a key is missing or the picture
// does not load.
QPixmap readReply(const QJsonDocument &reply);

// src scaled to a square of 2 x radius and cut to a circle; null for a null src.
QPixmap toRound(const QPixmap &src, int radius);

} // namespace HeadImage
