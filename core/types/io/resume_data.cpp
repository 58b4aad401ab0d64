#include "core/types/io/resume_data.h"

#include "core/types/io/part_file.h"
#include "core/types/io/part_file_in_use.h"
#include "core/types/io/part_file_source.h"
#include "core/types/io/wire_page.h"
#include "pal/diagnostics/exception.h"
#include "pal/diagnostics/trace.h"
#include "pal/io/extended_attributes.h"
#include "pal/io/file_handle.h"
#include "pal/io/file_lock.h"
#include "pal/io/file_operations.h"
#include "pal/io/file_system.h"
#include "pal/io/path.h"
#include "pal/text/peer_text.h"

#include <limits>

namespace Veltrane::Core::Types::IO {

namespace {

std::string PathOf(const AbsoluteFileInformation& file) { return file.GetPath().string(); }
std::string PathOf(const RelativeFileInformation& file) { return file.GetPath(); }

std::int32_t CountOf(std::size_t size)
{
    // A list beyond the index range cannot be addressed by resume data at
    // all; every index is then checked against the largest index.
    return size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())
               ? std::numeric_limits<std::int32_t>::max()
               : static_cast<std::int32_t>(size);
}

// Every file at offset 0, then each entry's offset at its index.
template <typename Entry, typename File>
std::vector<Entry> Apply(const std::vector<File>& files, const std::vector<ResumeData>& resumeData,
                         std::int64_t Entry::*offset)
{
    std::vector<Entry> result;
    result.reserve(files.size());
    for (const File& file : files)
        result.push_back(Entry{file, 0});
    const std::int32_t count = CountOf(files.size());
    for (const ResumeData& entry : resumeData) {
        entry.ValidateIndex(count);
        const auto index = static_cast<std::size_t>(entry.index);
        CheckResumeOffset(PathOf(files[index]), entry.resumeOffset, files[index].GetSize());
        result[index].*offset = entry.resumeOffset;
    }
    return result;
}

// Whether the part file records the announced source as the one it was
// begun for; traces the file as started afresh when not.
bool IsBegunFor(const Pal::IO::FileHandle& part, const RelativeFileInformation& file, const std::string& shownPath)
{
    const auto text = Pal::IO::ExtendedAttributes::Get(part.GetDescriptor(), PartFileSource::AttributeName());
    const auto recorded = text ? PartFileSource::Decode(*text) : boost::none;
    if (recorded && *recorded == PartFileSource(file.GetSize(), file.GetLastWriteTime()))
        return true;
    if (Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Info))
        Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Info,
            std::string(
                recorded ? "A part file begun for another source" : "A part file without a record of its source")
                + " is started afresh: " + Pal::PeerText::ForTrace(shownPath));
    return false;
}

} // namespace

void CheckResumeOffset(const std::string& path, std::int64_t offset, std::int64_t size)
{
    if (offset >= 0 && offset <= size)
        return;
    auto message = Pal::MessageStream();
    message << "Invalid resume offset " << offset << " for '" << Pal::PeerText::Cut(path) << "' of size " << size
            << ", expected a value from 0 to the size.";
    Pal::ThrowRuntimeException(message);
}

void ResumeData::ValidateIndex(std::int32_t size) const
{
    if (index >= 0 && index < size)
        return;
    Pal::ThrowRuntimeException(
        "Invalid index for resume offset, value is outside the size of the collection it is intended for.");
}

std::vector<ResumeData> CollectResumeData(const std::string& receivingDirectory,
                                          const std::vector<RelativeFileInformation>& files, ResumeNames shown)
{
    // The list comes from the peer: no path may reach outside the folder,
    // not even to look for a part file.
    for (const RelativeFileInformation& file : files)
        Pal::IO::Path::ValidateRelativePath(file.GetPath());
    std::vector<ResumeData> result;
    const std::int32_t count = CountOf(files.size());
    for (std::int32_t i = 0; i < count; ++i) {
        const auto& file = files[static_cast<std::size_t>(i)];
        // A folder has no bytes to resume, whatever size the peer gave it.
        if (file.IsDirectory())
            continue;
        const std::string partFile = Pal::IO::Path::Combine(receivingDirectory, PartFile::AddSuffix(file.GetPath()));
        if (!Pal::IO::FileSystem::IsFile(partFile))
            continue;
        // A link in a part file's place holds nothing of the file.
        Pal::IO::FileHandle part;
        if (!part.TryOpen(partFile, Pal::IO::OpenFlags::ReadOnly | Pal::IO::OpenFlags::NoFollow))
            continue;
        const std::string shownPath =
            shown == ResumeNames::AsListed ? file.GetPath() : Pal::IO::Path::Combine(receivingDirectory, file.GetPath());
        // A running transfer's part file is neither resumed nor started
        // afresh by another: this one fails before anything is sent.
        if (Pal::IO::FileLock::TryLockShared(part.GetDescriptor()) == Pal::IO::FileLock::Result::HeldElsewhere)
            ThrowPartFileInUse(shownPath);
        if (!IsBegunFor(part, file, shownPath))
            continue;
        const std::int64_t offset = RoundDownToWirePage(part.GetLength());
        // A part file longer than the file announced now belongs to another
        // version of it: start again.
        if (offset <= file.GetSize())
            result.emplace_back(i, offset);
    }
    return result;
}

std::vector<AbsoluteFileInformationWithResumeOffset> ApplyResumeData(
    const std::vector<AbsoluteFileInformation>& files, const std::vector<ResumeData>& resumeData)
{
    return Apply(files, resumeData, &AbsoluteFileInformationWithResumeOffset::resumeOffset);
}

std::vector<RelativeFileInformationWithResumeOffset> ApplyResumeData(
    const std::vector<RelativeFileInformation>& files, const std::vector<ResumeData>& resumeData)
{
    return Apply(files, resumeData, &RelativeFileInformationWithResumeOffset::second);
}

} // namespace Veltrane::Core::Types::IO
