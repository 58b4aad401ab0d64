#pragma once

#include "core/types/io/absolute_file_information.h"
#include "core/types/io/absolute_file_information_with_resume_offset.h"
#include "core/types/io/relative_file_information.h"
#include "core/types/io/resume_data.h"

#include <string>
#include <vector>

// The two parallel file lists of a transfer: the absolute entries of the
// local files (for the local plan) and the relative entries that travel to
// the peer.
namespace Veltrane::Core::Common::Filer {

// What becomes of symbolic links among the sources and in their trees:
// followed (the link stands for what it names, a folder's tree included:
// Pal::IO::FileSystem::ListTreeFollowingLinks, which leaves loops and
// links that lead nowhere out with a trace), or left out, as the server's
// listings leave them out, with a trace at level 3.
enum class SymbolicLinks { Follow, LeaveOut };

// Clears both lists, then appends, in step and in source order, the
// regular files among the sources and, when recursive, the whole tree of
// each source folder (without the folder itself; an empty folder becomes
// one folder entry, and so does one whose entries were all left out).
// Relative paths are destinationPrefix joined with the source's name and
// the path below it. Missing sources, folders without recursive, special
// files and part files (at any depth, with whatever lies below a
// part-named folder) are left out; nothing is reported. Following links,
// names in a tree are listed whatever their characters, so that the
// upload refuses one it could not store by its path
// (Types::IO::CheckStorableName); leaving them out, a name that the
// listings refuse (not UTF-8, or unsafe on other systems), of a source or
// in its tree, fails the whole list with Types::IO::UnsendableNameException
// naming it by its relative path. Either way no file goes missing from a
// transfer.
void BuildFileInformationList(const std::vector<std::string>& sources, const std::string& destinationPrefix,
                              bool recursive, std::vector<Types::IO::AbsoluteFileInformation>& absoluteList,
                              std::vector<Types::IO::RelativeFileInformation>& relativeList,
                              SymbolicLinks links = SymbolicLinks::Follow);

// A received list under a root, in the same order, with the peer's size,
// permissions, time and folder flag; the disk is not consulted. Each
// relative path is checked first: an empty one fails with "Object is not
// expected to be empty: relativePath", and one that could leave the root
// fails as Pal::IO::Path::ValidateRelativePath does.
std::vector<Types::IO::AbsoluteFileInformation> MakeAbsoluteFileInformations(
    const std::string& root, const std::vector<Types::IO::RelativeFileInformation>& files);
// The same, each entry keeping its resume offset (range-checked later, when
// the plan is built).
std::vector<Types::IO::AbsoluteFileInformationWithResumeOffset> MakeAbsoluteFileInformationsWithResumeOffset(
    const std::string& root, const std::vector<Types::IO::RelativeFileInformationWithResumeOffset>& files);

} // namespace Veltrane::Core::Common::Filer
