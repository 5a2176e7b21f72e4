// The request reader and the form-data reader on arbitrary bytes, fed in one
// piece and again in small pieces: both must end in the same state.
#include "formdata.h"
#include "httprequestreader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    // Small limits so that the limit paths are reached by small inputs.
    HttpRequestReader whole(512, 1024);
    whole.feed(bytes);
    HttpRequestReader pieces(512, 1024);
    for (int at = 0; at < bytes.size(); at += 7)
        pieces.feed(bytes.mid(at, 7));
    if (whole.state() != pieces.state() || whole.errorStatus() != pieces.errorStatus())
        std::abort();
    if (whole.state() == HttpRequestReader::Complete) {
        const HttpRequest &request = whole.request();
        if (request.body != pieces.request().body || request.body.size() > 1024)
            std::abort();
        request.path();
        request.query();
        QList<FormPart> parts;
        if (readFormData(request.header("Content-Type"), request.body, &parts)) {
            for (const FormPart &part : parts) {
                if (part.body.size() > request.body.size())
                    std::abort();
            }
        }
    }
    return 0;
}
