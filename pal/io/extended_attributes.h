#pragma once

#include <boost/optional.hpp>

#include <string>

// Small named values that a file carries beside its bytes (Linux extended
// attributes), read and written on an open descriptor so that no path is
// resolved again and no link is followed.
namespace Pal::IO::ExtendedAttributes {

// Creates or replaces the value. False when refused: a file system without
// extended attributes, one mounted without user attributes, no right to
// write them, or no room.
bool Set(int descriptor, const std::string& name, const std::string& value);

// The value; none when the file has no such attribute or it cannot be read
// (the same refusals as above). Values of any length are read whole.
boost::optional<std::string> Get(int descriptor, const std::string& name);

// Removes the value; true when the file has no such attribute afterwards.
bool Remove(int descriptor, const std::string& name);

} // namespace Pal::IO::ExtendedAttributes
