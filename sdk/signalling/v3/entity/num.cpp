/*
 * Reads and replaces the single number of a Num without checks.
 */
#include "vqmediasdk/num.h"

namespace zorvi {

long Num::getValue() const
{
    return m_value;
}
void Num::setValue(long value)
{
    m_value = value;
}

} // namespace zorvi
