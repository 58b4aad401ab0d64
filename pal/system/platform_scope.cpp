/*
 * Both members are defaulted here, out of line, doing nothing.
 */
#include "pal/system/platform_scope.h"

namespace Pal::System {

PlatformScope::PlatformScope() = default;

PlatformScope::~PlatformScope() = default;

} // namespace Pal::System
