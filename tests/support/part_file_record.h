#pragma once

// Part files as a receiving end leaves them: the bytes, and the record of
// the source they were begun for, so that a test can offer one for a resume.

#include "core/types/io/absolute_file_information.h"
#include "core/types/io/part_file_source.h"
#include "pal/io/extended_attributes.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace TestSupport {

// Records the source on an existing file.
inline void RecordPartFileSource(const std::string& path, const Veltrane::Core::Types::IO::PartFileSource& source)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const bool recorded =
        descriptor >= 0 && Pal::IO::ExtendedAttributes::Set(descriptor, Veltrane::Core::Types::IO::PartFileSource::AttributeName(),
                                                          source.Encode());
    if (descriptor >= 0)
        ::close(descriptor);
    if (!recorded)
        throw std::runtime_error("cannot record the source of part file " + path);
}

// Records the source file as it is now, as a receiving end that began the
// part file for it would have.
inline void RecordPartFileSourceOf(const std::string& path, const std::string& source)
{
    const Veltrane::Core::Types::IO::AbsoluteFileInformation file{boost::filesystem::path(source)};
    RecordPartFileSource(path, Veltrane::Core::Types::IO::PartFileSource(file.GetSize(), file.GetLastWriteTime()));
}

// Writes the part file, creating the folders above it, with its record.
inline void WritePartFile(const std::string& path, const std::string& bytes,
                          const Veltrane::Core::Types::IO::PartFileSource& source)
{
    WriteFile(path, bytes);
    RecordPartFileSource(path, source);
}

// The record a part file carries, as the file holds it; "<none>" without one.
inline std::string RecordedPartFileSource(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return "<none>";
    const auto text =
        Pal::IO::ExtendedAttributes::Get(descriptor, Veltrane::Core::Types::IO::PartFileSource::AttributeName());
    ::close(descriptor);
    return text.value_or("<none>");
}

} // namespace TestSupport
