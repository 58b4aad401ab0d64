/*
 * Covers how an application ID is looked up, created, stored and remembered. GetOrCreate and
 * TryGet work on a file named after the application in the given folder, and the tests compare the
 * returned ID with that file's text. A known ID is cached by name alone, so once a call has
 * succeeded the file no longer matters. This fixes the order of calls within a test: failing
 * lookups and writes have to come before the call that fills the cache.
 */
#include "pal/network/application_id.h"

#include "support/failure_text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <boost/filesystem/directory.hpp>
#include <boost/filesystem/operations.hpp>

#include <future>
#include <iterator>
#include <vector>

namespace {

// The cache lives for the whole process, so every test uses names of its own.

TEST(ApplicationId, CreatesTheFileOnFirstUseAndKeepsTheId)
{
    TestSupport::TempDir folder;
    Pal::Guid none;
    // A miss leaves the result empty and is not remembered, so the GetOrCreate call below can
    // still create an ID under the same name.
    EXPECT_FALSE(Pal::ApplicationId::TryGet(folder.Path(), "Created", &none));
    EXPECT_TRUE(none.IsEmpty());

    const Pal::Guid id = Pal::ApplicationId::GetOrCreate(folder.Path(), "Created");
    EXPECT_FALSE(id.IsEmpty());
    const std::string file = folder / "Created.applicationID";
    EXPECT_EQ(TestSupport::ReadFile(file), id.ToString());
    // 36 characters are 32 hex digits and 4 hyphens, so the file holds no braces and no line end.
    EXPECT_EQ(TestSupport::ReadFile(file).size(), 36u);
    struct stat status = {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // The mask can only be read by setting it, so it is set to 0 and put back at once. With a mask
    // of 077 the expected mode is 0600, with 022 it stays 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(status.st_mode & 0777, 0644u & ~mask);

    // Cached: neither a changed nor a removed file matters any more, and
    // another folder gives the same ID.
    TestSupport::WriteFile(file, "ffffffff-ffff-ffff-ffff-ffffffffffff");
    // The file now holds another well-formed GUID, so getting the old ID proves that the file was
    // not read again.
    EXPECT_EQ(Pal::ApplicationId::GetOrCreate(folder.Path(), "Created"), id);
    boost::filesystem::remove(file);
    Pal::Guid found;
    EXPECT_TRUE(Pal::ApplicationId::TryGet(folder.Path(), "Created", &found));
    EXPECT_EQ(found, id);
    TestSupport::TempDir other;
    EXPECT_EQ(Pal::ApplicationId::GetOrCreate(other.Path(), "Created"), id);
    EXPECT_FALSE(boost::filesystem::exists(other / "Created.applicationID"));
}

TEST(ApplicationId, AcceptsOnlyAGuidText)
{
    TestSupport::TempDir folder;
    TestSupport::WriteFile(folder / "Braced.applicationID", "{00112233-4455-6677-8899-AABBCCDDEEFF}");
    Pal::Guid found;
    EXPECT_TRUE(Pal::ApplicationId::TryGet(folder.Path(), "Braced", &found));
    EXPECT_EQ(found.ToString(), "00112233-4455-6677-8899-aabbccddeeff");
    // Reading does not rewrite the file in the plain lower-case form that ToString gives.
    EXPECT_EQ(TestSupport::ReadFile(folder / "Braced.applicationID"), "{00112233-4455-6677-8899-AABBCCDDEEFF}");

    const std::string lineEnd = folder / "LineEnd.applicationID";
    TestSupport::WriteFile(lineEnd, "00112233-4455-6677-8899-aabbccddeeff\n");
    // found still holds the ID from the braced file here, so the emptiness check shows that a
    // failing TryGet clears its result.
    EXPECT_FALSE(Pal::ApplicationId::TryGet(folder.Path(), "LineEnd", &found));
    EXPECT_TRUE(found.IsEmpty());
    EXPECT_EQ(TestSupport::ReadFile(lineEnd), "00112233-4455-6677-8899-aabbccddeeff\n");

    // Text that does not parse counts as no ID at all: GetOrCreate makes a new one and overwrites
    // the file.
    const Pal::Guid replaced = Pal::ApplicationId::GetOrCreate(folder.Path(), "LineEnd");
    EXPECT_NE(replaced.ToString(), "00112233-4455-6677-8899-aabbccddeeff");
    EXPECT_EQ(TestSupport::ReadFile(lineEnd), replaced.ToString());
}

TEST(ApplicationId, ArgumentChecks)
{
    TestSupport::TempDir folder;
    Pal::Guid result;
    EXPECT_EQ(TestSupport::FailureOf([&] { Pal::ApplicationId::TryGet("", "Checks", &result); }),
              "Object is not expected to be empty: workingDirectory");
    EXPECT_EQ(TestSupport::FailureOf([&] { Pal::ApplicationId::TryGet(folder.Path(), "", &result); }),
              "Object is not expected to be empty: applicationName");
    EXPECT_EQ(TestSupport::FailureOf([&] { Pal::ApplicationId::TryGet(folder.Path(), "Checks", nullptr); }),
              "Null pointer: result");
    EXPECT_EQ(TestSupport::FailureOf([&] { Pal::ApplicationId::GetOrCreate(folder.Path(), ""); }),
              "Object is not expected to be empty: applicationName");
}

TEST(ApplicationId, WriteFailureReachesTheCallerAndIsRetried)
{
    TestSupport::TempDir folder;
    const std::string missing = folder / "missing";
    // The folder does not exist, so the file cannot be written. The caller gets an exception, and
    // no ID is cached that was never stored.
    EXPECT_NE(TestSupport::FailureOf([&] { Pal::ApplicationId::GetOrCreate(missing, "Retried"); }), "<no failure>");
    boost::filesystem::create_directory(missing);
    const Pal::Guid id = Pal::ApplicationId::GetOrCreate(missing, "Retried");
    EXPECT_EQ(TestSupport::ReadFile(missing + "/Retried.applicationID"), id.ToString());
    // No temporary file stays behind.
    EXPECT_EQ(std::distance(boost::filesystem::directory_iterator(missing), boost::filesystem::directory_iterator()), 1);
}

TEST(ApplicationId, ThreadsAskingForANewNameShareOneId)
{
    TestSupport::TempDir folder;
    std::vector<std::future<Pal::Guid>> results;
    // The async policy gives each call a thread of its own; the default policy could defer the
    // calls and run them one after another in get().
    for (int i = 0; i < 8; ++i)
        results.push_back(std::async(std::launch::async,
                                     [&folder] { return Pal::ApplicationId::GetOrCreate(folder.Path(), "Shared"); }));
    const Pal::Guid first = results.front().get();
    for (std::size_t i = 1; i < results.size(); ++i)
        EXPECT_EQ(results[i].get(), first);
    // A thread that lost the race must not have replaced the file with an ID of its own.
    EXPECT_EQ(TestSupport::ReadFile(folder / "Shared.applicationID"), first.ToString());
}

} // namespace
