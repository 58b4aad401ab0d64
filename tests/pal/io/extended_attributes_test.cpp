#include "pal/io/extended_attributes.h"

#include "support/temp_dir.h"

#include <boost/optional/optional_io.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace {

namespace Attributes = Pal::IO::ExtendedAttributes;

// A descriptor of its own, closed when it goes.
struct Descriptor {
    Descriptor(const std::string& path, int flags) : value(::open(path.c_str(), flags | O_CLOEXEC, 0644)) {}
    ~Descriptor()
    {
        if (value >= 0)
            ::close(value);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    const int value;
};

TEST(ExtendedAttributes, AValueIsReadBackWholeAndReplaced)
{
    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir / "a.bin", "bytes");
    const Descriptor file(dir / "a.bin", O_RDONLY);
    ASSERT_GE(file.value, 0);
    // Nothing yet: no value, not an empty one.
    EXPECT_EQ(Attributes::Get(file.value, "user.veltrane.test"), boost::none);

    ASSERT_TRUE(Attributes::Set(file.value, "user.veltrane.test", "1 5 1000000000"));
    EXPECT_EQ(Attributes::Get(file.value, "user.veltrane.test"), std::string("1 5 1000000000"));
    const std::string large(3000, 'v');
    ASSERT_TRUE(Attributes::Set(file.value, "user.veltrane.test", large));
    EXPECT_EQ(Attributes::Get(file.value, "user.veltrane.test"), large);
    ASSERT_TRUE(Attributes::Set(file.value, "user.veltrane.test", ""));
    EXPECT_EQ(Attributes::Get(file.value, "user.veltrane.test"), std::string());
    EXPECT_EQ(Attributes::Get(file.value, "user.veltrane.other"), boost::none);

    // The value belongs to the file, not to the descriptor.
    const Descriptor again(dir / "a.bin", O_RDONLY);
    EXPECT_EQ(Attributes::Get(again.value, "user.veltrane.test"), std::string());

    EXPECT_TRUE(Attributes::Remove(again.value, "user.veltrane.test"));
    EXPECT_EQ(Attributes::Get(file.value, "user.veltrane.test"), boost::none);
    EXPECT_TRUE(Attributes::Remove(file.value, "user.veltrane.test")); // nothing left to remove
}

// Refusals answer false and none, never a failure: a file system without
// user attributes (the process file system has none) and a descriptor that
// is no file.
TEST(ExtendedAttributes, RefusalsAnswerFalseAndNone)
{
    const Descriptor proc("/proc/self/stat", O_RDONLY);
    ASSERT_GE(proc.value, 0);
    EXPECT_FALSE(Attributes::Set(proc.value, "user.veltrane.test", "x"));
    EXPECT_EQ(Attributes::Get(proc.value, "user.veltrane.test"), boost::none);
    EXPECT_FALSE(Attributes::Remove(proc.value, "user.veltrane.test"));
    EXPECT_FALSE(Attributes::Set(-1, "user.veltrane.test", "x"));
    EXPECT_EQ(Attributes::Get(-1, "user.veltrane.test"), boost::none);
}

} // namespace
