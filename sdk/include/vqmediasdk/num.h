#pragma once

#include "vqmediasdk/zorvi_export.h"

namespace zorvi {

// One number, such as a room's member count. A default Num holds 0.
class ZORVI_EXPORT Num
{
public:
    Num() = default;
    Num(const Num &other) = default;
    Num(Num &&other) = default;
    Num &operator=(const Num &other) = default;
    Num &operator=(Num &&other) = default;

    long getValue() const;
    void setValue(long value);

private:
    long m_value = 0;
};

} // namespace zorvi
