#pragma once

// What the harnesses share: a reader that takes numbers and bytes off the
// front of a fuzz input, and the check that stops the fuzzer when a promise
// of the code under test is broken.

#include "support/temp_dir.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace FuzzSupport {

// Reports the broken promise and aborts, which libFuzzer records as a crash
// with the input that caused it.
inline void Expect(bool holds, const char* promise)
{
    if (!holds) {
        std::fprintf(stderr, "Broken promise: %s\n", promise);
        std::abort();
    }
}

// Big-endian numbers and runs of bytes from the front of the input. Past
// the end, numbers read as 0 and runs come out short.
class InputReader {
public:
    InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool Empty() const { return at_ == size_; }
    std::size_t Left() const { return size_ - at_; }

    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint16_t Word16()
    {
        const unsigned high = Byte();
        return static_cast<std::uint16_t>(high << 8 | Byte());
    }
    std::uint32_t Word32()
    {
        const std::uint32_t high = Word16();
        return high << 16 | Word16();
    }
    std::int32_t Int32() { return static_cast<std::int32_t>(Word32()); }

    // Up to length bytes.
    std::string Bytes(std::size_t length)
    {
        const std::size_t taken = length < Left() ? length : Left();
        std::string bytes(reinterpret_cast<const char*>(data_ + at_), taken);
        at_ += taken;
        return bytes;
    }
    std::string Rest() { return Bytes(Left()); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// A command line: the program name, then one argument per line of the
// input ("\n" or NUL ends each).
inline std::vector<std::string> ArgumentLines(const std::string& programName, const std::uint8_t* data,
                                              std::size_t size)
{
    std::vector<std::string> arguments{programName};
    std::string word;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\n' || c == '\0') {
            arguments.push_back(word);
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    arguments.push_back(word);
    return arguments;
}

inline std::string AsText(const std::uint8_t* data, std::size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

// Writes the bytes into the named file of a folder that belongs to the
// process and goes when it exits; the file's path.
inline std::string WriteInputFile(const std::string& name, const std::string& bytes)
{
    static const TestSupport::TempDir folder;
    const std::string path = folder / name;
    TestSupport::WriteFile(path, bytes);
    return path;
}

} // namespace FuzzSupport
