/*
 * Tests a path against a bit mask by asking the file system for its kind, so a directory and a
 * regular file are each decided by their own bit.
 */
#include "core/common/filer/listing_type_filter.h"

#include "core/types/io/file_folder_types.h"
#include "pal/io/file_system.h"

namespace Veltrane::Core::Common::Filer {

bool MatchesFileFolderTypes(const std::string& path, int fileFolderTypes)
{
    namespace Type = Types::IO::FileFolderType;
    if (Pal::IO::FileSystem::IsDirectory(path))
        return (fileFolderTypes & Type::Directories) != 0;
    if (Pal::IO::FileSystem::IsFile(path))
        return (fileFolderTypes & Type::Files) != 0;
    return false;
}

} // namespace Veltrane::Core::Common::Filer
