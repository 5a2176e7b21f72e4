#pragma once

#include "vqmediasdk/zorvi_export.h"

#include <memory>
#include <string>

namespace zorvi {

struct LogPrivate;

// One SDK log line. The SDK's own lines carry code, level and length 0.
class ZORVI_EXPORT Log
{
public:
    Log();
    Log(const std::string &log);
    Log(const std::string &log, int code, int level, int length);
    Log(const Log &other);
    ~Log();
    Log &operator=(const Log &other);

    std::string getLog() const;
    void setLog(const std::string &value);
    int getCode() const;
    void setCode(int value);
    int getLevel() const;
    void setLevel(int value);
    int getLength() const;
    void setLength(int value);

private:
    std::unique_ptr<LogPrivate> d;
};

} // namespace zorvi
