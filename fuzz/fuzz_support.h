#pragma once

// What the harnesses share: a reader that takes numbers and bytes off the
// front of a fuzz input, and the check that stops the fuzzer when a promise
// of the code under test is broken.

#include "support/temp_dir.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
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
    std::uint64_t Word64()
    {
        const std::uint64_t high = Word32();
        return high << 32 | Word32();
    }
    std::int64_t Int64() { return static_cast<std::int64_t>(Word64()); }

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

// The inverse of InputReader, for harnesses that write their own seeds.
class InputWriter {
public:
    InputWriter& Byte(std::uint8_t value)
    {
        bytes_.push_back(static_cast<char>(value));
        return *this;
    }
    InputWriter& Word16(std::uint16_t value) { return Byte(static_cast<std::uint8_t>(value >> 8)).Byte(value & 0xFF); }
    InputWriter& Word32(std::uint32_t value)
    {
        return Word16(static_cast<std::uint16_t>(value >> 16)).Word16(value & 0xFFFF);
    }
    InputWriter& Word64(std::uint64_t value)
    {
        return Word32(static_cast<std::uint32_t>(value >> 32)).Word32(value & 0xFFFFFFFFu);
    }
    InputWriter& Bytes(const std::string& bytes)
    {
        bytes_ += bytes;
        return *this;
    }

    const std::string& Text() const { return bytes_; }

private:
    std::string bytes_;
};

// A seed file: its name in the corpus and its bytes.
using Seed = std::pair<std::string, std::string>;

// For harnesses whose seeds the code under test makes: called from
// LLVMFuzzerInitialize, it does nothing unless the environment variable
// VELTRANE_FUZZ_SEEDS names a folder; then it writes the seeds there and
// ends the process. fuzz/README.md says when to run it.
inline void WriteSeedsWhenAsked(const std::function<std::vector<Seed>()>& makeSeeds)
{
    const char* folder = std::getenv("VELTRANE_FUZZ_SEEDS");
    if (folder == nullptr || *folder == '\0')
        return;
    for (const Seed& seed : makeSeeds())
        TestSupport::WriteFile(std::string(folder) + "/" + seed.first, seed.second);
    std::exit(0);
}

// Defines the harness's LLVMFuzzerInitialize as the one that writes the
// seeds of makeSeeds when asked (WriteSeedsWhenAsked).
#define VELTRANE_FUZZ_SEED_WRITER(makeSeeds)                                                                       \
    extern "C" int LLVMFuzzerInitialize(int*, char***)                                                             \
    {                                                                                                              \
        FuzzSupport::WriteSeedsWhenAsked(makeSeeds);                                                               \
        return 0;                                                                                                  \
    }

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
