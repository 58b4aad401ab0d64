#pragma once

#include "core/common/filer/filer_work_unit.h"

#include <boost/optional.hpp>

#include <cstdint>

namespace Veltrane::Core::Common::Channel {

// A part file is resumed only for a source of the size and the modification
// time, in whole seconds, that it was begun for. A change within the second
// of that time keeps both, so the sending end reads no byte of a file until
// that second has passed on the clock that stamps file times: any change
// after the first byte was read then gets a later time, and a part file of
// the older bytes is started afresh.
//
// Times up to this many seconds ahead of this machine's clock are waited
// for too: Linux may stamp a change with a precise time a tick ahead of its
// coarse clock, and a file server's clock may run a little ahead. A time
// further ahead was set, not stamped by a clock running with this one;
// waiting for it could take years, so such a file is read at once.
constexpr std::int64_t LongestSecondsAheadAwaited = 2;

// The second (since 1970) that must have begun on the file time clock
// before the segment's units are read: the one after the latest
// modification second, among the files whose bytes they read, that is not
// yet over at nowSecond and lies at most LongestSecondsAheadAwaited ahead;
// none when there is none. Directories and units without bytes read
// nothing.
boost::optional<std::int64_t> SecondBeforeReading(const Filer::FilerWorkUnitList& units, std::int64_t nowSecond);

} // namespace Veltrane::Core::Common::Channel
