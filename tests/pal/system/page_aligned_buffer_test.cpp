/*
 * Checks a buffer that hands out whole pages of memory, using the page size of the running system
 * as the measure for every expected block size. The tests follow one buffer through its states:
 * empty, filled, reused, refused and moved from, and compare pointer, requested size and allocated
 * size at each stage. Two kinds of failure are kept apart, since a size below one leaves the old
 * block in place while a failed allocation drops it. Refusal by the system is provoked in a child
 * process under an address space limit, and huge page advice is read back from the kernel's own
 * map of the process.
 */
#include "pal/system/page_aligned_buffer.h"

#include "pal/diagnostics/exception.h"
#include "pal/system/system_info.h"

#include "support/failure_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include <sys/resource.h>

namespace {

using Pal::PageAlignedBuffer;

// Initialized before main runs, so PageSize() has to work during static initialization.
const int page = Pal::System::SystemInfo::PageSize();

bool IsPageAligned(const void* pointer)
{
    // A pointer has no remainder operator, so the address is taken as an integer first.
    return reinterpret_cast<std::uintptr_t>(pointer) % static_cast<std::uintptr_t>(page) == 0;
}

// The buffer is passed by reference so that the caller can look at what the failing call left in
// it.
std::string FailureOf(PageAlignedBuffer& buffer, int size)
{
    return TestSupport::FailureOf([&] { buffer.Allocate(size); });
}

TEST(PageAlignedBuffer, StartsEmpty)
{
    PageAlignedBuffer buffer;
    EXPECT_EQ(buffer.Data(), nullptr);
    EXPECT_EQ(buffer.Size(), 0);
    EXPECT_EQ(buffer.AllocatedSize(), 0);
}

TEST(PageAlignedBuffer, HoldsWholeZeroFilledPagesOnAPageBoundary)
{
    // Each pair is the requested size and the block expected for it. With pages of 4096 bytes,
    // 5000 rounds up to 8192, which is two pages.
    const std::pair<int, int> cases[] = {{1, page}, {page, page}, {page + 1, 2 * page}, {5000, 2 * page}};
    for (const auto& [size, allocated] : cases) {
        PageAlignedBuffer buffer(size);
        ASSERT_NE(buffer.Data(), nullptr);
        EXPECT_TRUE(IsPageAligned(buffer.Data()));
        EXPECT_EQ(buffer.Size(), size);
        EXPECT_EQ(buffer.AllocatedSize(), allocated);
        const auto* bytes = static_cast<const unsigned char*>(buffer.Data());
        // Runs to the end of the block, not just to the requested size, because the unused tail of
        // the last page must be zero too.
        for (int i = 0; i < allocated; ++i)
            ASSERT_EQ(bytes[i], 0) << i;
    }
}

TEST(PageAlignedBuffer, ShrinksAndRegrowsWithinItsBlock)
{
    PageAlignedBuffer buffer(page);
    void* block = buffer.Data();
    // The pattern marks this block: a byte that later still reads 0xAB was neither cleared nor
    // replaced.
    std::memset(block, 0xAB, static_cast<std::size_t>(page));

    // 100 bytes fit in the page already held, so only the reported size changes.
    buffer.Allocate(100);
    EXPECT_EQ(buffer.Data(), block);
    EXPECT_EQ(buffer.Size(), 100);
    EXPECT_EQ(buffer.AllocatedSize(), page);
    buffer.Allocate(page);
    EXPECT_EQ(buffer.Data(), block);
    // This byte lay outside the 100 bytes in use, yet it survives because shrinking and regrowing
    // leave the memory untouched.
    EXPECT_EQ(static_cast<unsigned char*>(buffer.Data())[page - 1], 0xAB);

    // One page no longer suffices, so a new block is taken. The old contents are not carried over,
    // which the zero in the first byte shows.
    buffer.Allocate(page + 904);
    EXPECT_EQ(buffer.Size(), page + 904);
    EXPECT_EQ(buffer.AllocatedSize(), 2 * page);
    EXPECT_TRUE(IsPageAligned(buffer.Data()));
    EXPECT_EQ(static_cast<unsigned char*>(buffer.Data())[0], 0) << "a new block comes zero-filled";
}

TEST(PageAlignedBuffer, RefusesSizesBelowOneAndKeepsWhatItHeld)
{
    PageAlignedBuffer buffer(10);
    void* block = buffer.Data();
    // The size is refused before the old block is released, so pointer and both sizes must be as
    // they were before the call.
    for (int size : {0, -1, std::numeric_limits<int>::min()}) {
        EXPECT_EQ(FailureOf(buffer, size), "Size value too small") << size;
        EXPECT_EQ(buffer.Data(), block);
        EXPECT_EQ(buffer.Size(), 10);
        EXPECT_EQ(buffer.AllocatedSize(), page);
    }
    EXPECT_THROW(PageAlignedBuffer(0), Pal::RuntimeException);
}

TEST(PageAlignedBuffer, FailedAllocationLeavesItEmpty)
{
    PageAlignedBuffer buffer(10);
    // The largest int rounds up past what the sizes can describe.
    const int size = std::numeric_limits<int>::max();
    // Needs 64 bits: with pages of 4096 bytes, 2147483647 rounds up to 2147483648, one more than
    // an int can hold.
    const std::int64_t rounded = Pal::System::SystemInfo::RoundUpToPageSize(size);
    EXPECT_EQ(FailureOf(buffer, size), "Could not allocate page aligned memory for size: " + std::to_string(rounded));
    // Unlike a size below one, this failure costs the buffer the block it held before.
    EXPECT_EQ(buffer.Data(), nullptr);
    EXPECT_EQ(buffer.Size(), 0);
    EXPECT_EQ(buffer.AllocatedSize(), 0);

    // The emptied buffer is not spoiled and can allocate again.
    buffer.Allocate(1);
    EXPECT_NE(buffer.Data(), nullptr);
}

// Exits 0 when a refused allocation reports the rounded size and leaves the
// buffer empty.
void AllocateBeyondAnAddressSpaceLimit()
{
    rlimit limit{};
    // 1 GiB for soft and hard limit alike.
    limit.rlim_cur = limit.rlim_max = rlim_t(1) << 30;
    ::setrlimit(RLIMIT_AS, &limit);
    PageAlignedBuffer buffer(1);
    // Still fits in an int, but rounds up to 1 GiB plus one page. That exceeds the whole limit, so
    // the request fails however little the process already uses.
    const int size = (1 << 30) + 1;
    const std::string message = FailureOf(buffer, size);
    const std::string expected = "Could not allocate page aligned memory for size: " +
                                 std::to_string(Pal::System::SystemInfo::RoundUpToPageSize(size));
    // The exit code is all that the parent learns. _Exit also skips the exit handlers and static
    // destructors of the test program.
    std::_Exit(message == expected && buffer.Data() == nullptr && buffer.Size() == 0 ? 0 : 1);
}

// GCC says which sanitizer is on by macros, clang by __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELTRANE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELTRANE_SANITIZED 1
#endif
#endif

TEST(PageAlignedBuffer, SystemRefusalIsReportedWithTheRoundedSize)
{
#ifdef VELTRANE_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
    // A child started afresh: forked from a process that has run other
    // tests, it may already hold more than the limit, and then even the
    // buffer's first page is refused.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(AllocateBeyondAnAddressSpaceLimit(), testing::ExitedWithCode(0), "");
}

// The flags the kernel shows for the mapping that holds the address, as in
// /proc/self/smaps ("rd wr mr mw me ac hg"); empty when none holds it.
std::string MappingFlagsAt(const void* address)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream maps("/proc/self/smaps");
    std::string line;
    bool holding = false;
    while (std::getline(maps, line)) {
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream range(line);
        // A mapping opens with a line such as "7f00-7f10 rw-p 0 08:01", where a blank comes before
        // the first colon. In detail lines such as "Size: 4 kB" the colon comes first, so they are
        // not taken for a new range.
        if (range >> std::hex >> start >> dash >> end && dash == '-' && line.find(':') > line.find(' ')) {
            // The end address is exclusive. The result stays in force for the detail lines up to
            // the next range.
            holding = start <= at && at < end;
            continue;
        }
        // Cutting off the 8 characters of "VmFlags:" leaves the blank in front of the first flag.
        // With the blank added at the end, a search for " hg " can match at any position without
        // hitting part of another word.
        if (holding && line.rfind("VmFlags:", 0) == 0)
            return line.substr(8) + " ";
    }
    return std::string();
}

TEST(PageAlignedBuffer, ABlockOfHugePagesOrMoreAsksForHugePages)
{
    struct stat status {};
    if (::stat("/sys/kernel/mm/transparent_hugepage", &status) != 0)
        GTEST_SKIP() << "this kernel has no transparent huge pages";
    // A segment's 32 MiB: its first fill then takes a fault per 2 MiB
    // instead of one per page.
    PageAlignedBuffer segment(32 * 1024 * 1024);
    EXPECT_NE(MappingFlagsAt(segment.Data()).find(" hg "), std::string::npos) << MappingFlagsAt(segment.Data());
    PageAlignedBuffer small(1024 * 1024);
    const std::string flags = MappingFlagsAt(small.Data());
    // Without a mapping found, the missing flag below would prove nothing.
    EXPECT_FALSE(flags.empty());
    EXPECT_EQ(flags.find(" hg "), std::string::npos) << flags;
}

TEST(PageAlignedBuffer, MovesLeaveTheSourceEmpty)
{
    PageAlignedBuffer source(3 * page);
    void* block = source.Data();

    PageAlignedBuffer moved(std::move(source));
    EXPECT_EQ(moved.Data(), block);
    EXPECT_EQ(moved.Size(), 3 * page);
    EXPECT_EQ(moved.AllocatedSize(), 3 * page);
    EXPECT_EQ(source.Data(), nullptr);
    EXPECT_EQ(source.Size(), 0);
    EXPECT_EQ(source.AllocatedSize(), 0);

    // The target owns a page of its own, so the assignment has a block to give up before it takes
    // over the other.
    PageAlignedBuffer target(1);
    target = std::move(moved);
    EXPECT_EQ(target.Data(), block);
    EXPECT_EQ(target.Size(), 3 * page);
    EXPECT_EQ(moved.Data(), nullptr);
    EXPECT_EQ(moved.AllocatedSize(), 0);

    // Through the reference this is a move onto itself, which must not release the block it is
    // about to keep.
    auto& alias = target;
    target = std::move(alias);
    EXPECT_EQ(target.Data(), block);
    EXPECT_EQ(target.AllocatedSize(), 3 * page);
}

} // namespace
