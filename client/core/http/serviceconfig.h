#pragma once

#include <QString>
#include <QUrl>

// Where the back-end services live and how requests to them are signed. These
// are deployment values: each is read from the user's settings, group
// "Service", on every call, with the default given beside it.
//
//   host           "https://service.orbi.example"   service host, scheme included
//   imageHost      "https://image.orbi.example"     document (image) service host
//   appId          "100100"                          sent with every signed request
//   appKey         32 hexadecimal digits              shared signing key, never sent or logged
//   allowPlainHttp 0                                 1 lets requests go to "http:" addresses
//   uploadPage     "https://student.orbi.example/"   the student site whose picture-upload page a QR code opens
namespace ServiceConfig {

enum class ServicePath {
    AdminPlatform, // "/durazud/service_admin_platform/"
    CourseOperation, // "/durazud/service_course_operation/course/liveClient"
    TeacherClient, // "/durazud/service_teacher_client/"
    StudentClient, // "/durazud/service_student_client/"
};

QString serviceHost();
QString imageHost();
// Always ends in "/", so that a page name can follow directly.
QString uploadPageBase();
QString appId();
QString appKey();
bool plainHttpAllowed();

// Host, service path and operation name joined as the services expect them.
QString serviceUrl(ServicePath path, const QString &operation);
QString imageUrl(const QString &operation);

// Requests leave only for https, or for http when allowPlainHttp says so.
bool isAllowedScheme(const QUrl &url);

// A websocket address from the keys "scheme" ("wss" unless "ws" is set) and
// "host" (an authority only) of a settings group, with the given path; a host
// that is not a plain authority gives way to defaultHost.
QUrl webSocketUrl(const QString &group, const QString &defaultHost, const QString &path);

} // namespace ServiceConfig
