#pragma once

#include "pal/diagnostics/trace.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

// Collects the trace lines made while it lives, with their levels, at the
// given trace level; restores the default level and removes itself after.
class TraceCapture {
public:
    using Line = std::pair<int, std::string>;

    explicit TraceCapture(int level)
    {
        Pal::Diagnostics::SetTraceLevel(level);
        Pal::Diagnostics::SetTraceCallback(&TraceCapture::Collect, this);
    }
    ~TraceCapture()
    {
        Pal::Diagnostics::SetTraceCallback(nullptr, nullptr);
        Pal::Diagnostics::SetTraceLevel(3);
    }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    std::vector<Line> Lines() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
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
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }

private:
    static void Collect(int level, void* context, const char* text)
    {
        auto* self = static_cast<TraceCapture*>(context);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->lines_.emplace_back(level, text);
    }

    mutable std::mutex mutex_;
    std::vector<Line> lines_; // guarded by mutex_
};

} // namespace TestSupport
