#include "pal/system/platform_scope.h"

namespace Pal::System {

PlatformScope::PlatformScope() : active_(false)
{
}

PlatformScope::~PlatformScope()
{
    active_ = false;
}

} // namespace Pal::System
