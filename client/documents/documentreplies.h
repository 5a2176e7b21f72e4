#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSize>
#include <QString>

// Readers of the document service's answers: the conversion state of one
// document and the size of its page images.
namespace DocumentReplies {

// More pages than this is not a document but a broken answer.
constexpr int kMaxPages = 5000;
constexpr int kMaxImageSide = 100000;

struct StatusReply
{
    QString id; // "id" as text; empty when missing
    int status = 0; // "status"; 0 when missing or not an integer
    int pageCount = 0; // "file_pages"; 0 when missing or not an integer
    int converted = 0; // pages that "imageList" marks converted
    QString imageBase; // "url": where the page images lie; may be empty

    bool pageCountInRange() const { return pageCount >= 0 && pageCount <= kMaxPages; }
};

// The "data" of a status reply; a document that is not an object reads as
// an empty reply (no id).
StatusReply readStatus(const QJsonDocument &data);

// Every key of every object in the list whose value is the text "1" and whose
// name before its first "." is a positive decimal number counts one page.
int countConvertedPages(const QJsonArray &imageList);

// "ImageWidth" and "ImageHeight", each {"value": "<decimal>"}; (0, 0) unless
// both are there and between 1 and kMaxImageSide.
QSize readImageSize(const QJsonDocument &reply);

} // namespace DocumentReplies
