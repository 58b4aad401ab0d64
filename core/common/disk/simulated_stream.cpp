/*
 * Keeps just a path and an open state, so opening succeeds for whatever path is given and closing
 * forgets it.
 */
#include "core/common/disk/simulated_stream.h"

namespace Veltrane::Core::Common::Disk {

void SimulatedStream::Open(const std::string& path, std::int32_t flags)
{
    Open(path, flags, 0644);
}

void SimulatedStream::Open(const std::string& path, std::int32_t, std::uint32_t)
{
    path_ = path;
    open_ = true;
}

void SimulatedStream::Close()
{
    if (!open_)
        return;
    path_.clear();
    open_ = false;
}

} // namespace Veltrane::Core::Common::Disk
