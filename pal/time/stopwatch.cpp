/*
 * Measures time as a total of finished running periods plus, while running, the span from the
 * start point to the clock's present reading. Stop folds that span into the total, so a later
 * Start can take a new start point without losing it.
 */
#include "pal/time/stopwatch.h"

namespace Pal::Time {

Stopwatch::Stopwatch(SteadyClockReader readClock)
    : readClock_(readClock)
{
}

Stopwatch Stopwatch::StartNew(SteadyClockReader readClock)
{
    Stopwatch stopwatch(readClock);
    stopwatch.Start();
    return stopwatch;
}

void Stopwatch::Reset()
{
    accumulatedMicroseconds_ = 0;
    start_ = {};
    running_ = false;
}

void Stopwatch::Start()
{
    if (running_)
        return;
    start_ = readClock_();
    running_ = true;
}

void Stopwatch::Stop()
{
    if (!running_)
        return;
    accumulatedMicroseconds_ += RunningMicroseconds();
    // A reader that steps backward could make the sum negative; the total stored here never is.
    if (accumulatedMicroseconds_ < 0)
        accumulatedMicroseconds_ = 0;
    running_ = false;
}

void Stopwatch::Restart()
{
    accumulatedMicroseconds_ = 0;
    start_ = readClock_();
    running_ = true;
}

std::int64_t Stopwatch::ElapsedMicroseconds() const
{
    return running_ ? accumulatedMicroseconds_ + RunningMicroseconds() : accumulatedMicroseconds_;
}

std::int64_t Stopwatch::RunningMicroseconds() const
{
    // duration_cast truncates toward zero.
    return std::chrono::duration_cast<std::chrono::microseconds>(readClock_() - start_).count();
}

} // namespace Pal::Time
