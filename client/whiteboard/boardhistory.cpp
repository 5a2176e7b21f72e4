#include "boardhistory.h"

#include "boardwritinglist.h"
#include "http/nyhttpapi.h"
#include "http/tavrohttp.h"

#include <rapidjson/document.h>
#include <rapidjson/reader.h>

#include <QJsonDocument>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using rapidjson::Value;

// Qt's JSON reader refuses deeper nesting.
constexpr int kMaxDepth = 1024;

bool keyLess(const Value &a, const Value &b)
{
    const size_t common = std::min(a.GetStringLength(), b.GetStringLength());
    const int order = std::memcmp(a.GetString(), b.GetString(), common);
    return order != 0 ? order < 0 : a.GetStringLength() < b.GetStringLength();
}

bool keyEquals(const Value &a, const Value &b)
{
    return a.GetStringLength() == b.GetStringLength()
        && std::memcmp(a.GetString(), b.GetString(), a.GetStringLength()) == 0;
}

// An escaped lone surrogate is the only way such bytes reach a parsed text
// (the raw text is validated): Qt keeps it as a UTF-16 unit, which UTF-8 cannot
// carry.
bool holdsSurrogate(const char *text, size_t length)
{
    const char *end = text + length;
    for (const char *at = text; (at = static_cast<const char *>(std::memchr(at, '\xed', size_t(end - at))));) {
        if (++at < end && static_cast<unsigned char>(*at) >= 0xa0)
            return true;
    }
    return false;
}

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF. Qt's reader refuses any other text, in a string or out of one.
bool isValidUtf8(const QByteArray &text)
{
    const auto *at = reinterpret_cast<const unsigned char *>(text.constData());
    const unsigned char *const end = at + text.size();
    while (at < end) {
        // Mostly ASCII: eight bytes at a time while no byte has its top bit set.
        std::uint64_t eight = 0;
        if (end - at >= 8 && (std::memcpy(&eight, at, 8), (eight & 0x8080808080808080u) == 0)) {
            at += 8;
            continue;
        }
        if (*at < 0x80) {
            ++at;
            continue;
        }
        int length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xbf;
        if (*at >= 0xc2 && *at <= 0xdf)
            length = 2;
        else if (*at >= 0xe0 && *at <= 0xef) {
            length = 3;
            low = *at == 0xe0 ? 0xa0 : 0x80;
            high = *at == 0xed ? 0x9f : 0xbf;
        } else if (*at >= 0xf0 && *at <= 0xf4) {
            length = 4;
            low = *at == 0xf0 ? 0x90 : 0x80;
            high = *at == 0xf4 ? 0x8f : 0xbf;
        } else
            return false;
        if (end - at < length || at[1] < low || at[1] > high)
            return false;
        for (int i = 2; i < length; ++i) {
            if (at[i] < 0x80 || at[i] > 0xbf)
                return false;
        }
        at += length;
    }
    return true;
}

// Builds the document, refusing what Qt's JSON reader would read otherwise:
// nesting over its limit, lone surrogates, and numbers it cannot hold; each
// number is read the way Qt reads it.
class QtCompatibleBuilder
{
public:
    explicit QtCompatibleBuilder(rapidjson::Document &document)
        : m_document(document)
    { }

    bool Null() { return m_document.Null(); }
    bool Bool(bool value) { return m_document.Bool(value); }
    bool Int(int value) { return m_document.Int(value); }
    bool Uint(unsigned value) { return m_document.Uint(value); }
    bool Int64(int64_t value) { return m_document.Int64(value); }
    bool Uint64(uint64_t value) { return m_document.Uint64(value); }
    bool Double(double value) { return m_document.Double(value); }
    bool RawNumber(const char *text, rapidjson::SizeType length, bool)
    {
        bool ok = false;
        const double value = QByteArray::fromRawData(text, int(length)).toDouble(&ok);
        return ok && m_document.Double(value);
    }
    bool String(const char *text, rapidjson::SizeType length, bool copy)
    {
        return !holdsSurrogate(text, length) && m_document.String(text, length, copy);
    }
    bool Key(const char *text, rapidjson::SizeType length, bool copy)
    {
        return !holdsSurrogate(text, length) && m_document.Key(text, length, copy);
    }
    bool StartObject() { return ++m_depth <= kMaxDepth && m_document.StartObject(); }
    bool EndObject(rapidjson::SizeType count)
    {
        --m_depth;
        return m_document.EndObject(count);
    }
    bool StartArray() { return ++m_depth <= kMaxDepth && m_document.StartArray(); }
    bool EndArray(rapidjson::SizeType count)
    {
        --m_depth;
        return m_document.EndArray(count);
    }

private:
    rapidjson::Document &m_document;
    int m_depth = 0;
};

// Of an object's members with the lowest key (or the given key), the last.
const Value *lastMember(const Value &object, const Value *key = nullptr)
{
    const Value::Member *found = nullptr;
    for (auto member = object.MemberBegin(); member != object.MemberEnd(); ++member) {
        if (key ? keyEquals(member->name, *key) : !found || !keyLess(found->name, member->name))
            found = &*member;
    }
    return found ? &found->value : nullptr;
}

const Value *memberNamed(const Value &object, const char *name)
{
    const Value key(rapidjson::StringRef(name));
    return lastMember(object, &key);
}

QString recordText(const Value &element)
{
    if (!element.IsObject() || element.MemberBegin() == element.MemberEnd())
        return QString();
    const Value &record = element.MemberCount() == 1 ? element.MemberBegin()->value : *lastMember(element);
    return record.IsString() ? QString::fromUtf8(record.GetString(), int(record.GetStringLength())) : QString();
}

// Parses body into document when Qt's reader would read it the same way;
// false leaves the body to Qt's reader.
bool parseLikeQt(const QByteArray &body, rapidjson::Document &document)
{
    // The text ends at its terminating zero: one inside it leaves the text to
    // Qt's reader. Its encoding is checked once, faster than string by string.
    if (std::memchr(body.constData(), 0, size_t(body.size())) || !isValidUtf8(body))
        return false;
    bool parsed = false;
    auto generate = [&body, &parsed](rapidjson::Document &target) {
        QtCompatibleBuilder builder(target);
        rapidjson::StringStream stream(body.constData());
        rapidjson::Reader reader;
        constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;
        parsed = !reader.Parse<kFlags>(stream, builder).IsError();
        return parsed;
    };
    document.Populate(generate);
    // Qt's reader refuses a bare value as the whole text.
    return parsed && (document.IsObject() || document.IsArray());
}

} // namespace

class BoardHistory::Pages
{
public:
    // Read with RapidJSON.
    rapidjson::Document document;
    const Value *pages = nullptr;
    // Read with Qt's reader.
    QJsonDocument qtPages;

    void forEachRecord(const std::function<bool(const QString &record)> &visit) const
    {
        if (!pages) {
            BoardWritingList::forEachRecord(qtPages, visit);
            return;
        }
        std::vector<const rapidjson::Value::Member *> ordered;
        for (auto page = pages->MemberBegin(); page != pages->MemberEnd(); ++page)
            ordered.push_back(&*page);
        std::stable_sort(ordered.begin(), ordered.end(), [](auto *a, auto *b) { return keyLess(a->name, b->name); });
        for (size_t i = 0; i < ordered.size(); ++i) {
            if (i + 1 < ordered.size() && keyEquals(ordered[i]->name, ordered[i + 1]->name))
                continue;
            const Value &shapes = ordered[i]->value;
            if (!shapes.IsArray())
                continue;
            for (const Value &element : shapes.GetArray()) {
                if (!visit(recordText(element)))
                    return;
            }
        }
    }
};

BoardHistory BoardHistory::fromReplyBody(const QByteArray &body, bool &isSuccess, int &errCode, QString &errString)
{
    BoardHistory history;
    history.m_body = body;
    auto pages = std::make_shared<Pages>();
    if (parseLikeQt(body, pages->document)) {
        const Value &root = pages->document;
        const Value *code = root.IsObject() ? memberNamed(root, "code") : nullptr;
        const Value *data = root.IsObject() ? memberNamed(root, "data") : nullptr;
        checkEnvelope({root.IsObject(), code != nullptr,
                       code && code->IsNumber() ? integralIntOr(code->GetDouble(), -1) : -1, data != nullptr},
                      isSuccess, errCode, errString);
        if (!isSuccess)
            return history;
        // Data that is no object leaves the envelope itself as the answer; an array has no pages.
        static const Value kNoPages(rapidjson::kObjectType);
        pages->pages = data->IsObject() ? data : data->IsArray() ? &kNoPages : &root;
    } else {
        QJsonParseError error;
        pages->qtPages = QJsonDocument::fromJson(body, &error);
        if (error.error != QJsonParseError::NoError) {
            isSuccess = false;
            errCode = nyHttpApi::ErrNotJson;
            errString = nyHttpApi::notJsonErrorString();
            return history;
        }
        isSuccess = true;
        errCode = 0;
        errString.clear();
        TavroHttp::unwrapEnvelope(isSuccess, errCode, errString, pages->qtPages);
        if (!isSuccess)
            return history;
    }
    history.m_pages = std::move(pages);
    return history;
}

void BoardHistory::forEachRecord(const std::function<bool(const QString &record)> &visit) const
{
    if (m_pages)
        m_pages->forEachRecord(visit);
}
