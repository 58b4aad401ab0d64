#pragma once

#include "pal/diagnostics/trace.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

// Collects the trace lines made while it lives, with their levels, at the
// given trace level; restores the level and the capture before it after.
//
// The trace sink every capture installs lives as long as the process, and
// hands each line to the newest living capture under its lock: a thread
// that traces after the capture has gone (a server's session thread that
// the fixture joins only in its TearDown, say) reaches no destroyed
// capture, and its line goes to nobody.
class TraceCapture {
public:
    using Line = std::pair<int, std::string>;

    explicit TraceCapture(int level)
        : level_(level)
    {
        Sink& sink = TheSink();
        {
            std::lock_guard<std::mutex> lock(sink.mutex);
            previous_ = sink.current;
            sink.current = this;
        }
        Pal::Diagnostics::SetTraceLevel(level);
        Pal::Diagnostics::SetTraceCallback(&TraceCapture::Collect, &sink);
    }
    ~TraceCapture()
    {
        Sink& sink = TheSink();
        std::lock_guard<std::mutex> lock(sink.mutex);
        // Captures that end out of order leave the others linked.
        for (TraceCapture** link = &sink.current; *link != nullptr; link = &(*link)->previous_) {
            if (*link == this) {
                *link = previous_;
                break;
            }
        }
        if (sink.current == nullptr) {
            Pal::Diagnostics::SetTraceCallback(nullptr, nullptr);
            Pal::Diagnostics::SetTraceLevel(Pal::Diagnostics::TraceLevel::Info);
        } else {
            Pal::Diagnostics::SetTraceLevel(sink.current->level_);
        }
    }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    std::vector<Line> Lines() const
    {
        std::lock_guard<std::mutex> lock(TheSink().mutex);
        return lines_;
    }
    // Whether a line "level:text" was traced, such as "2:Not a ...".
    bool Contains(const std::string& levelAndText) const
    {
        for (const auto& [level, text] : Lines())
            if (std::to_string(level) + ":" + text == levelAndText)
                return true;
        return false;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(TheSink().mutex);
        lines_.clear();
    }

private:
    struct Sink {
        std::mutex mutex;
        TraceCapture* current = nullptr; // guarded by mutex
    };

    // Never destroyed: a thread may trace while the process ends.
    static Sink& TheSink()
    {
        static Sink* const sink = new Sink;
        return *sink;
    }

    // The context is not read: a trace that raced with the removal of the
    // sink may pass a null one.
    static void Collect(int level, void*, const char* text)
    {
        Sink& sink = TheSink();
        std::lock_guard<std::mutex> lock(sink.mutex);
        if (sink.current != nullptr)
            sink.current->lines_.emplace_back(level, text);
    }

    const int level_;
    TraceCapture* previous_ = nullptr; // guarded by the sink's mutex
    std::vector<Line> lines_; // guarded by the sink's mutex
};

} // namespace TestSupport
