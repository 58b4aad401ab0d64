/*
 * Captures a file's state in two separate reads, size first, then modification time.
 */
#include "engine/file_state.h"

#include "pal/io/file_operations.h"

namespace Veltrane::Engine {

FileState FileState::Of(const boost::filesystem::path& path)
{
    return FileState{Pal::IO::FileSystem::GetFileSize(path), Pal::IO::FileSystem::GetLastWriteTime(path)};
}

} // namespace Veltrane::Engine
