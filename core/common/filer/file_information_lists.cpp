/*
 * Turns source paths into two parallel lists, and turns a received relative list back into
 * absolute entries under a root. Building walks the sources in order, drops what must not travel,
 * and hands each folder to a tree walk that appends to the same two lists. Entries are pushed in
 * pairs, so equal positions in both lists mean the same file. The receiving side checks every
 * relative path before joining it to the root.
 */
#include "core/common/filer/file_information_lists.h"

#include "core/types/io/part_file.h"
#include "core/types/io/storable_name.h"
#include "pal/diagnostics/exception.h"
#include "pal/diagnostics/trace.h"
#include "pal/io/directory_listing.h"
#include "pal/io/file_system.h"
#include "pal/io/path.h"
#include "pal/text/string_utils.h"

#include <boost/filesystem/path.hpp>

#include <vector>

namespace Veltrane::Core::Common::Filer {

using Types::IO::AbsoluteFileInformation;
using Types::IO::RelativeFileInformation;
namespace PartFile = Types::IO::PartFile;

namespace {

RelativeFileInformation RelativeEntry(const std::string& relativePath, const AbsoluteFileInformation& file)
{
    return RelativeFileInformation(relativePath, file.GetSize(), file.GetPermissions(), file.GetLastWriteTime(),
                                   file.IsDirectory());
}

// "dir/" lists its entries as "dir/name": without the trailing separators
// the leading "dir/" would not be found and the entries would be sent
// under their whole path.
std::string WithoutTrailingSeparators(std::string path)
{
    // The size test keeps a bare "/" from becoming empty; "dir//" becomes "dir".
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    return path;
}

// True for a link that the list leaves out; such a link is traced.
bool LeftOut(const std::string& path, SymbolicLinks links)
{
    // When links are followed, the file system is not asked at all.
    if (links == SymbolicLinks::Follow || !Pal::IO::FileSystem::IsSymbolicLink(path))
        return false;
    if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Info))
        Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Info, "Symbolic link left out of a transfer: " + path);
    return true;
}

// Appends what lies below one folder to both lists. With source "/data/dir", name "dir" and prefix
// "in", the base is "in/dir", and "/data/dir/a/b.txt" is listed as "in/dir/a/b.txt".
void AppendTree(const std::string& source, const std::string& name, const std::string& destinationPrefix,
                SymbolicLinks links, std::vector<AbsoluteFileInformation>& absoluteList,
                std::vector<RelativeFileInformation>& relativeList)
{
    const std::string leading = source + "/";
    const std::string base = Pal::IO::Path::Combine(destinationPrefix, name);
    const auto relativePathOf = [&](const std::string& path) {
        return Pal::IO::Path::Combine(
            base, Pal::StringUtils::StartsWith(path, leading) ? path.substr(leading.size()) : path);
    };
    // A name the listings leave out could not be received back under it:
    // the whole list is refused, naming it, rather than sent without it.
    const auto refused = [&](const boost::filesystem::path& entry, const Pal::RuntimeException& refusal) {
        // This check normally throws first, with the relative path in its error; if it accepts the
        // name, the walk's own refusal is raised instead, so the walk never goes on past a refused
        // entry.
        Types::IO::CheckSendableName(relativePathOf(entry.string()));
        throw refusal;
    };
    std::vector<std::string> skippedFolders; // part-named folders, whose trees are skipped too
    // Stays false when the folder is empty and also when everything in it was skipped.
    bool appended = false;
    // Listed by depth, so a folder comes before what lies below it.
    const std::vector<boost::filesystem::path> tree = links == SymbolicLinks::Follow
                                                          ? Pal::IO::FileSystem::ListTreeFollowingLinks(source)
                                                          : Pal::IO::FileSystem::ListRecursive(source, refused);
    for (const auto& entry : tree) {
        const std::string path = entry.string();
        if (PartFile::HasSuffix(Pal::IO::Path::GetFileName(path))) {
            // The added separator limits the match to what lies inside: a folder "a" covers "a/x"
            // but not its neighbour "ab". A part file is recorded too, which does no harm since
            // nothing lies below it.
            skippedFolders.push_back(path + "/");
            continue;
        }
        bool belowSkipped = false;
        for (const auto& folder : skippedFolders)
            belowSkipped = belowSkipped || Pal::StringUtils::StartsWith(path, folder);
        // Leaving links out, the walk enters none, so nothing lies below one.
        if (belowSkipped || LeftOut(path, links))
            continue;

        AbsoluteFileInformation file(entry);
        // The relative entry is made first because the next line moves the file information away.
        relativeList.push_back(RelativeEntry(relativePathOf(path), file));
        absoluteList.push_back(std::move(file));
        appended = true;
    }
    // An empty folder still travels, so that the receiver creates it.
    if (!appended) {
        AbsoluteFileInformation folder(source);
        relativeList.push_back(RelativeEntry(base, folder));
        absoluteList.push_back(std::move(folder));
    }
}

void CheckReceivedPath(const std::string& relativePath)
{
    // Emptiness is tested before the path rules, so an empty path gets its own error.
    Pal::ThrowIfEmpty(relativePath, "relativePath");
    Pal::IO::Path::ValidateRelativePath(relativePath);
}

AbsoluteFileInformation UnderRoot(const std::string& root, const RelativeFileInformation& file)
{
    // Must come before the join: the path was chosen by the peer, and one that leaves the root has
    // to fail before an absolute path is made from it.
    CheckReceivedPath(file.GetPath());
    return AbsoluteFileInformation(Pal::IO::Path::Combine(root, file.GetPath()), file.GetSize(),
                                   file.GetPermissions(), file.GetLastWriteTime(), file.IsDirectory());
}

} // namespace

void BuildFileInformationList(const std::vector<std::string>& sources, const std::string& destinationPrefix,
                              bool recursive, std::vector<AbsoluteFileInformation>& absoluteList,
                              std::vector<RelativeFileInformation>& relativeList, SymbolicLinks links)
{
    // Entries from an earlier call never mix with new ones. If a source fails part way, the
    // exception leaves the entries gathered so far in both lists, so a caller should not use them
    // after a failure.
    absoluteList.clear();
    relativeList.clear();
    for (const auto& given : sources) {
        const std::string source = WithoutTrailingSeparators(given);
        // A missing source is skipped before its information is read. Sources are not compared
        // with each other, so one given twice is listed twice.
        if (!Pal::IO::FileSystem::Exists(source) || LeftOut(source, links))
            continue;
        AbsoluteFileInformation file{boost::filesystem::path(source)};
        if (file.IsDirectory() && !recursive)
            continue;
        const std::string name = Pal::IO::Path::GetFileName(source);
        if (PartFile::HasSuffix(name))
            continue;
        // The source's own name is checked here because the tree walk only reports names below it.
        // This precedes the walk, so a bad folder name fails before its tree is listed.
        if (links == SymbolicLinks::LeaveOut)
            Types::IO::CheckSendableName(Pal::IO::Path::Combine(destinationPrefix, name));

        if (file.IsDirectory()) {
            // The folder itself gets no entry here; the walk adds one only if it appended nothing
            // else.
            AppendTree(source, name, destinationPrefix, links, absoluteList, relativeList);
        } else if (Pal::IO::FileSystem::IsFile(source)) {
            // Other kinds of entry, such as sockets or devices, match neither branch and drop out.
            relativeList.push_back(RelativeEntry(Pal::IO::Path::Combine(destinationPrefix, name), file));
            absoluteList.push_back(std::move(file));
        }
    }
}

std::vector<AbsoluteFileInformation> MakeAbsoluteFileInformations(const std::string& root,
                                                                  const std::vector<RelativeFileInformation>& files)
{
    std::vector<AbsoluteFileInformation> result;
    result.reserve(files.size());
    for (const auto& file : files)
        result.push_back(UnderRoot(root, file));
    return result;
}

std::vector<Types::IO::AbsoluteFileInformationWithResumeOffset> MakeAbsoluteFileInformationsWithResumeOffset(
    const std::string& root, const std::vector<Types::IO::RelativeFileInformationWithResumeOffset>& files)
{
    std::vector<Types::IO::AbsoluteFileInformationWithResumeOffset> result;
    result.reserve(files.size());
    for (const auto& [file, resumeOffset] : files)
        result.push_back({UnderRoot(root, file), resumeOffset});
    return result;
}

} // namespace Veltrane::Core::Common::Filer
