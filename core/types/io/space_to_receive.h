#pragma once

#include "core/types/io/resume_data.h"

#include <cstdint>
#include <string>
#include <vector>

// Whether a receiver has room for what a peer announced: sizes come from
// the peer, and a plan or a part file is made only for what can be stored.
namespace Veltrane::Core::Types::IO {

// Every file's size less its resume offset; folders take nothing. Stops
// at the largest int64 value, since a peer can name many huge files.
std::int64_t BytesToReceive(const std::vector<RelativeFileInformationWithResumeOffset>& files);

// Fails with "Not enough free space in <where> for the transfer: it needs
// N bytes, M are free." when needed exceeds free.
void CheckSpaceToReceive(const std::string& where, std::int64_t needed, std::int64_t free);

} // namespace Veltrane::Core::Types::IO
