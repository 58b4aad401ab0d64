#pragma once

#include "pal/diagnostics/non_copyable.h"
#include "pal/time/steady_clock.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Veltrane::Engine {

// Collects, on a thread of its own, the names of the entries of one folder's
// tree that appeared or changed, until they are taken; names are relative to
// the folder ("sub/b.txt"). It starts with every entry of the tree. After
// that it sees changes in the folder and in each of its sub-folders that is
// not hidden (nor a link, nor below a hidden one), at any depth: a folder
// that appears is watched from then on, and what it already holds is
// offered; the watch of a folder that goes ends. A hidden entry (a name
// that listings leave out, such as one starting with ".") is never
// offered, nor anything below a hidden folder, at the start or later; a
// hidden file renamed to a visible name is a new entry. A missing folder is
// no failure: it is watched once it exists. A name with a character that no
// listing shows is left out of the first offer, with a trace. The watches
// are polled with a pause of twenty times what a poll took between polls
// (a tenth of a second at least, a fifth of the settle time at most), so an
// idle watch wakes about ten times a second and a large tree costs a small
// share of a processor.
class SingleWatcher : private Pal::NonCopyable {
public:
    // How long a file's size and modification time must stay the same
    // before it is handed over, so that a file still being written is not.
    static constexpr std::chrono::seconds SettleTime{1};

    // Returns once the thread watches the folder. "thread constructor
    // failed" when there is no thread.
    explicit SingleWatcher(const std::string& folder,
                           Pal::Time::SteadyClockReader readClock = &Pal::Time::ReadSteadyClock);
    // Stops and joins the thread; never throws.
    ~SingleWatcher();

    // The names of the regular files that can be read, that no process
    // holds open for writing, and that have settled, in byte order;
    // directories are dropped, the rest stays for a later take.
    // True when result is not empty ("Null pointer: result" for none).
    bool TakeChanges(std::vector<std::string>* result);
    // Takes the name (relative to the folder) as pending again, as if it had
    // changed: it is handed over once it has settled anew.
    void Offer(const std::string& name);

    // The pause after a poll that took `poll`.
    static std::chrono::steady_clock::duration PauseAfterPoll(std::chrono::steady_clock::duration poll);

    struct Impl;

private:
    // Ends the thread, then the watch.
    void Stop() noexcept;

    std::shared_ptr<Impl> impl_;
    std::thread thread_;
};

} // namespace Veltrane::Engine
