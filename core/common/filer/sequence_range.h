#pragma once

#include <cstdint>
#include <string>

namespace Veltrane::Core::Common::Filer {

// The names of a numbered frame sequence: prefix, the frame number padded
// with '0' to a fixed number of digits, suffix ("shot_0009.dpx").
class SequenceRange {
public:
    // Start, count and width 0, empty prefix and suffix.
    SequenceRange() = default;
    SequenceRange(std::int32_t start, std::int32_t count, std::int32_t width, std::string prefix,
                  std::string suffix);

    // Start, count and width -1, empty prefix and suffix.
    void Clear();
    bool IsEmpty() const { return count_ == 0; }
    // One past the last frame.
    std::int64_t GetEnd() const { return static_cast<std::int64_t>(start_) + count_; }
    // Start and count not negative, and the last frame's number fits the
    // width.
    bool IsValid() const;

    // Fails with "Sequence number is not within the Start/Count range." for
    // a frame outside start to start + count - 1.
    std::string MakeName(std::int32_t frame) const;
    // "shot_[0008..0012].dpx".
    std::string ToString() const;

    std::int32_t GetStart() const { return start_; }
    std::int32_t GetCount() const { return count_; }
    std::int32_t GetWidth() const { return width_; }
    const std::string& GetPrefix() const { return prefix_; }
    const std::string& GetSuffix() const { return suffix_; }

private:
    std::int32_t start_ = 0;
    std::int32_t count_ = 0;
    std::int32_t width_ = 0;
    std::string prefix_;
    std::string suffix_;
};

} // namespace Veltrane::Core::Common::Filer
