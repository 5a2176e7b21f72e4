#pragma once

#include <QString>
#include <QUrl>

// Where the back-end services live and how requests to them are signed. These
// are deployment values: each is read from the user's settings, group
// "Service", on every call; the shipped defaults (config/setting.ini beside the
// program) seed them. Absent, a host or id is empty (a request to it fails)
// and there is no key (requests go unsigned).
//
//   host           service host, scheme included
//   imageHost      document (image) service host
//   appId          sent with every signed request
//   appKey         shared signing key, never sent or logged
//   allowPlainHttp 1 lets requests go to "http:" addresses (0 when absent)
//   uploadPage     the student site whose picture-upload page a QR code opens
namespace ServiceConfig {

enum class ServicePath {
    AdminPlatform, // "/durazud/service_admin_platform/"
    CourseOperation, // "/durazud/service_course_operation/course/liveClient"
    TeacherClient, // "/durazud/service_teacher_client/"
    StudentClient, // "/durazud/service_student_client/"
};

QString serviceHost();
QString imageHost();
// Ends in "/", so that a page name can follow directly; empty when no page is set.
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
// that is absent or not a plain authority gives way to defaultHost, and with
// no defaultHost there is no address (an empty URL).
QUrl webSocketUrl(const QString &group, const QString &defaultHost, const QString &path);

} // namespace ServiceConfig
