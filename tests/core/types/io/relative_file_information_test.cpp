/*
 * Checks the record of a file named by a relative path, and the orders in which a listing can be
 * sorted. The first tests cover moving, the entry for the parent folder, the defaults and
 * equality. The later ones sort one small listing by each order and compare the names. Entry
 * builds the values with fixed permissions, so tests vary just the path, size, time and kind.
 */
#include "core/types/io/relative_file_information.h"

#include "support/utc_at.h"

#include "support/failure_text.h"


#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Veltrane::Core::Types::IO::RelativeFileInformation;

using TestSupport::At;

// Takes the time in seconds and scales it, since At counts microseconds.
RelativeFileInformation Entry(const std::string& path, std::int64_t size, std::int64_t seconds,
                              bool isDirectory = false)
{
    return RelativeFileInformation(path, size, 0644, At(seconds * 1000000), isDirectory);
}

// As a move leaves the source intact, it can be moved from a second time and still equal a freshly
// built entry.
TEST(RelativeFileInformation, AMovedFromEntryKeepsItsRecord)
{
    RelativeFileInformation source = Entry("a/b.txt", 7, 100);
    const RelativeFileInformation constructed = std::move(source);
    RelativeFileInformation assigned;
    assigned = std::move(source);
    const std::vector<const RelativeFileInformation*> values = {&source, &constructed, &assigned};
    for (const RelativeFileInformation* entry : values) {
        EXPECT_EQ(entry->GetPath(), "a/b.txt");
        EXPECT_EQ(*entry, Entry("a/b.txt", 7, 100));
    }
}

// Both conditions are needed: the last element of the path is exactly "..", and the entry is a
// folder. "x/.." as a file fails the second, and "x/a.." as a folder fails the first.
TEST(RelativeFileInformation, ParentDirectoryIsADirectoryNamedDotDot)
{
    struct Case {
        std::string path;
        bool isDirectory;
        bool isParent;
    };
    const std::vector<Case> cases = {
        {"..", true, true},   {"x/..", true, true},    {"x/y/..", true, true},
        {"..", false, false}, {"x/..", false, false},  {"a..", true, false},
        {"x/a..", true, false}, {"..a", true, false},  {".", true, false},
        {"", true, false},
    };
    // Each case is built with both constructors, with and without metadata, as the answer must not
    // depend on which one was used.
    for (const auto& c : cases) {
        EXPECT_EQ(RelativeFileInformation(c.path, c.isDirectory).IsParentDirectory(), c.isParent)
            << c.path << " " << c.isDirectory;
        EXPECT_EQ(Entry(c.path, 0, 0, c.isDirectory).IsParentDirectory(), c.isParent) << c.path;
    }
}

TEST(RelativeFileInformation, DefaultsAndNamesWithoutMetadata)
{
    const RelativeFileInformation defaults;
    EXPECT_EQ(defaults.GetPath(), "");
    EXPECT_EQ(defaults.GetSize(), 0);
    EXPECT_EQ(defaults.GetPermissions(), 0u);
    EXPECT_EQ(defaults.GetLastWriteTime(), Pal::Time::UtcDateTime::MinValue());
    EXPECT_FALSE(defaults.IsDirectory());
    // A name without metadata equals one whose size, permissions and time are all zero.
    EXPECT_EQ(RelativeFileInformation("a/b", true), RelativeFileInformation("a/b", 0, 0, At(0), true));
}

TEST(RelativeFileInformation, RefusesANegativeSize)
{
    EXPECT_EQ(TestSupport::FailureOf([] { Entry("a/b.txt", -1, 0); }),
              "Invalid file size -1 for 'a/b.txt', cannot be negative.");
}

TEST(RelativeFileInformation, EqualityComparesTimesToTheSecond)
{
    // Second 10 runs up to 10'999'999 microseconds, so that time is still equal and 11'000'000 is
    // not. Paths differ by case alone in one of the cases and are unequal, unlike in the sorting
    // by name below.
    const auto base = RelativeFileInformation("a", 5, 0644, At(10'000'000), false);
    EXPECT_EQ(base, base);
    EXPECT_EQ(base, RelativeFileInformation("a", 5, 0644, At(10'999'999), false));
    EXPECT_NE(base, RelativeFileInformation("a", 5, 0644, At(11'000'000), false));
    EXPECT_NE(base, RelativeFileInformation("A", 5, 0644, At(10'000'000), false));
    EXPECT_NE(base, RelativeFileInformation("a", 6, 0644, At(10'000'000), false));
    EXPECT_NE(base, RelativeFileInformation("a", 5, 0600, At(10'000'000), false));
    EXPECT_NE(base, RelativeFileInformation("a", 5, 0644, At(10'000'000), true));
}

// Sorts a copy and returns just the names. The sort is stable, so entries that an order treats as
// equal keep their places in the listing, which makes the expected names definite.
std::vector<std::string> SortedNames(const std::vector<RelativeFileInformation>& entries,
                                     const std::function<bool(const RelativeFileInformation&,
                                                              const RelativeFileInformation&)>& order)
{
    auto sorted = entries;
    std::stable_sort(sorted.begin(), sorted.end(), order);
    std::vector<std::string> names;
    for (const auto& entry : sorted)
        names.push_back(entry.GetPath());
    return names;
}

TEST(RelativeFileInformation, ListingOrders)
{
    // The listing is deliberately unsorted and has ties: "a.txt", "e.txt" and the folder "b" share
    // time 20, "B.txt" and the folder "A" share time 30, and "B.txt" and "d.txt" share size 100.
    const std::vector<RelativeFileInformation> listing = {
        Entry("c.txt", 300, 10), Entry("b", 0, 20, true), Entry("B.txt", 100, 30), Entry("a.txt", 200, 20),
        Entry("A", 0, 30, true), Entry("d.txt", 100, 5), Entry("e.txt", 50, 20),
    };
    using R = RelativeFileInformation;
    struct Case {
        const char* name;
        bool (*order)(const R&, const R&);
        std::vector<std::string> expected;
    };
    // Where folders are grouped, they come first in the ascending orders. Descending by name or
    // size puts them last, but descending by time keeps them first. Names sort without regard to
    // case, so "B.txt" stands between "a.txt" and "c.txt". In both size orders the folders, each
    // of size 0, come out as "A" before "b", although the listing has "b" first.
    const std::vector<Case> cases = {
        {"OrderByName", &R::OrderByName, {"A", "b", "a.txt", "B.txt", "c.txt", "d.txt", "e.txt"}},
        {"OrderByNameDescending", &R::OrderByNameDescending,
         {"e.txt", "d.txt", "c.txt", "B.txt", "a.txt", "b", "A"}},
        {"OrderByNameOnly", &R::OrderByNameOnly, {"A", "b", "a.txt", "B.txt", "c.txt", "d.txt", "e.txt"}},
        {"OrderByTime", &R::OrderByTime, {"b", "A", "d.txt", "c.txt", "a.txt", "e.txt", "B.txt"}},
        {"OrderByTimeDescending", &R::OrderByTimeDescending,
         {"A", "b", "B.txt", "a.txt", "e.txt", "c.txt", "d.txt"}},
        {"OrderBySize", &R::OrderBySize, {"A", "b", "e.txt", "B.txt", "d.txt", "a.txt", "c.txt"}},
        {"OrderBySizeDescending", &R::OrderBySizeDescending,
         {"c.txt", "a.txt", "B.txt", "d.txt", "e.txt", "A", "b"}},
        // No grouping; equal times keep the listing's order.
        {"OrderByTimeOnly", &R::OrderByTimeOnly, {"d.txt", "c.txt", "b", "a.txt", "e.txt", "B.txt", "A"}},
        {"OrderByTimeOnlyDescending", &R::OrderByTimeOnlyDescending,
         {"B.txt", "A", "b", "a.txt", "e.txt", "c.txt", "d.txt"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SortedNames(listing, c.order), c.expected) << c.name;
}

// Size decides before time: the entry of size 1 comes first even though its time 9 is later than
// 1. With equal sizes the earlier time comes first.
TEST(RelativeFileInformation, OrderByNameSeparatesIdenticalNamesBySizeThenTime)
{
    using R = RelativeFileInformation;
    EXPECT_TRUE(R::OrderByName(Entry("x", 1, 9), Entry("x", 2, 1)));
    EXPECT_FALSE(R::OrderByName(Entry("x", 2, 1), Entry("x", 1, 9)));
    EXPECT_TRUE(R::OrderByName(Entry("x", 1, 1), Entry("x", 1, 2)));
    // An entry must not come before its equal; the standard sorting functions rely on that.
    EXPECT_FALSE(R::OrderByName(Entry("x", 1, 1), Entry("x", 1, 1)));
    // Names that differ only in case are neither before the other.
    EXPECT_FALSE(R::OrderByName(Entry("x", 1, 1), Entry("X", 2, 2)));
    // Sizes 1 and 2 would separate these if the names were identical, so size and time are
    // consulted only when the names match in case too.
    EXPECT_FALSE(R::OrderByName(Entry("X", 2, 2), Entry("x", 1, 1)));
}

} // namespace
