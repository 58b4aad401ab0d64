#include "udt/thread_name.h"

namespace Udt {

void SetThreadName(const std::string&)
{
}

} // namespace Udt
