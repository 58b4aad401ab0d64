/*
 * Checks the MD5, SHA-1 and SHA-256 classes against fixed digests, through the one-call functions
 * and through the Initialize, Update, Finalize sequence. One table supplies inputs and lower-case
 * hex digests to several tests, and Hex turns raw digest bytes into the same notation. Other tests
 * split, restart or misuse the sequence, feed it an input longer than an int can count, and run
 * digests around the start and stop of the library.
 */
#include "pal/cryptography/digest.h"

#include "pal/cryptography/library.h"

#include "support/failure_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <tuple>

#include <sys/mman.h>
#include <unistd.h>

namespace {

namespace C = Pal::Cryptography;
using TestSupport::FailureOf;

// Published values, checked independently of this code.
struct Vector {
    // A std::string and not a C string, because one input holds a NUL: "a\0b" is built with its
    // length of 3 and would otherwise end after the first byte.
    std::string input;
    const char* md5;
    const char* sha1;
    const char* sha256;
};
const Vector vectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6",
     "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12", "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592"},
    {std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b", "4a3dec2d1f8245280855c42db0ee4239f917fdb8",
     "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
};

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : bytes) {
        // High four bits first: 0xd4 gives 'd', then '4'.
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

TEST(Digests, FollowThePublishedStandards)
{
    for (const auto& v : vectors) {
        EXPECT_EQ(C::MD5::ComputeHex(v.input), Upper(v.md5)) << "MD5 hex is upper case";
        EXPECT_EQ(C::SHA1::ComputeHex(v.input), v.sha1) << "SHA-1 hex is lower case";
        EXPECT_EQ(C::SHA2::ComputeHex(v.input), v.sha256) << "SHA-256 hex is lower case";
        const std::vector<std::uint8_t> bytes(v.input.begin(), v.input.end());
        EXPECT_EQ(Hex(C::MD5::Compute(bytes)), v.md5);
        EXPECT_EQ(Hex(C::SHA1::Compute(bytes)), v.sha1);
        EXPECT_EQ(Hex(C::SHA2::Compute(v.input)), v.sha256);
    }
}

TEST(Digests, HaveTheirSizesAndNames)
{
    C::MD5 md5;
    C::SHA1 sha1;
    C::SHA2 sha2;
    const std::tuple<C::IHash*, std::size_t, std::string> cases[] = {
        {&md5, 16, "md5"}, {&sha1, 20, "sha1"}, {&sha2, 32, "sha2"}};
    for (const auto& [hash, size, name] : cases) {
        hash->Initialize();
        hash->Update(std::vector<std::uint8_t>{1, 2, 3});
        EXPECT_EQ(hash->Finalize().size(), size) << name;
        EXPECT_EQ(hash->Name(), name);
    }
}

TEST(Digests, PiecewiseUpdatesEqualOneUpdate)
{
    // One million 'a': a published SHA-256 test vector.
    const std::string million(1000000, 'a');
    C::SHA2 hash;
    hash.Initialize();
    // 4093 is no multiple of the 64-byte SHA-256 block, so pieces end inside blocks and the digest
    // must carry the rest over. It takes 245 updates, the last one of 1000000 - 244 * 4093 = 1308
    // bytes.
    for (std::size_t at = 0; at < million.size(); at += 4093)
        hash.Update(million.data() + at, std::min<std::size_t>(4093, million.size() - at));
    // An empty piece with a null pointer is accepted and leaves the digest as it was.
    hash.Update(nullptr, 0);
    EXPECT_EQ(Hex(hash.Finalize()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Digests, StartAfreshAfterInitialize)
{
    C::MD5 hash;
    hash.Initialize();
    hash.Update("ignored", 7);
    // Drops the seven bytes already fed, so the result is that of "abc" alone.
    hash.Initialize();
    hash.Update("abc", 3);
    EXPECT_EQ(Hex(hash.Finalize()), vectors[1].md5);
    hash.Initialize();
    hash.Update("abc", 3);
    EXPECT_EQ(Hex(hash.Finalize()), vectors[1].md5) << "reusable after Finalize and Initialize";
}

TEST(Digests, RefuseUseWithoutInitialize)
{
    C::SHA1 fresh;
    EXPECT_EQ(FailureOf([&] { fresh.Update("abc", 3); }), "Digest update failed.");
    EXPECT_EQ(FailureOf([&] { fresh.Finalize(); }), "Digest update failed.");
    // Finalize ends the sequence: until the next Initialize, a second Finalize or a further Update
    // throws, with the same text as for a digest not yet started.
    C::SHA1 finished;
    finished.Initialize();
    finished.Finalize();
    EXPECT_EQ(FailureOf([&] { finished.Finalize(); }), "Digest update failed.");
    EXPECT_EQ(FailureOf([&] { finished.Update("abc", 3); }), "Digest update failed.");
}

// One small zero-filled buffer mapped again and again, side by side, over one
// long stretch of address space: an input of any length in one piece, for the
// memory of the buffer alone (the resident size counts the buffer once per
// mapping; the proportional size shows what is really used).
class RepeatedZeros {
public:
    static constexpr std::size_t BufferBytes = std::size_t(1) << 20;

    // Rounds the length up to whole buffers: 2^31 + 3 bytes need 2049 buffers of 1 MiB. A failure
    // throws nothing and leaves base_ null.
    explicit RepeatedZeros(std::size_t length)
        : reserved_(((length + BufferBytes - 1) / BufferBytes) * BufferBytes)
    {
        // Reserves the whole stretch first, without access, so the fixed mappings below replace
        // only addresses that belong to this object.
        void* base = ::mmap(nullptr, reserved_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED)
            return;
        base_ = static_cast<char*>(base);
        const int buffer = ::memfd_create("digest-input", MFD_CLOEXEC);
        bool mapped = buffer >= 0 && ::ftruncate(buffer, BufferBytes) == 0;
        // MAP_FIXED needs page-aligned addresses, which the 1 MiB steps keep. The first failed
        // mapping ends the loop.
        for (std::size_t offset = 0; mapped && offset < reserved_; offset += BufferBytes)
            mapped = ::mmap(base_ + offset, BufferBytes, PROT_READ, MAP_SHARED | MAP_FIXED, buffer, 0) != MAP_FAILED;
        if (buffer >= 0)
            ::close(buffer); // the mappings keep the buffer
        // One munmap covers the whole stretch, both the buffers already mapped and the reserve
        // still left; the null base_ then keeps the destructor from unmapping it again.
        if (!mapped) {
            ::munmap(base_, reserved_);
            base_ = nullptr;
        }
    }
    ~RepeatedZeros()
    {
        if (base_ != nullptr)
            ::munmap(base_, reserved_);
    }
    RepeatedZeros(const RepeatedZeros&) = delete;
    RepeatedZeros& operator=(const RepeatedZeros&) = delete;

    // Null when the input could not be mapped.
    const void* Data() const { return base_; }

private:
    const std::size_t reserved_;
    char* base_ = nullptr;
};

TEST(Digests, TakeInputsBeyondTwoGibibytesInOneUpdate)
{
    // Past what an int counts, in one call: the digest must feed it on.
    const std::size_t length = (std::size_t(1) << 31) + 3;
    const RepeatedZeros zeros(length);
    // Too little address space says nothing about the digest, so the test is skipped and not
    // failed.
    if (zeros.Data() == nullptr)
        GTEST_SKIP() << "no address space for the input";
    C::SHA1 hash;
    hash.Initialize();
    hash.Update(zeros.Data(), length);
    EXPECT_EQ(Hex(hash.Finalize()), "01a42950dfec4733a0b3a33a737adc78c254248e");
}

TEST(CryptographyLibrary, StartsAndStopsRepeatedlyWithoutBreakingDigests)
{
    C::Initialize();
    C::Shutdown();
    C::Initialize();
    EXPECT_EQ(C::SHA2::ComputeHex("abc"), vectors[1].sha256);
    C::Shutdown();
    // Runs after the last Shutdown: a digest still works when the library has been stopped.
    EXPECT_EQ(C::SHA1::ComputeHex("abc"), vectors[1].sha1);
}

} // namespace
