/*
 * Checks the single-value fields for file system, administration and item data, which are stored
 * as attributes of the message element or, for two results, of a status child. The round-trip
 * tests write several fields to one element, compare the whole text, and read the fields back from
 * it. The remaining tests start from an element without the fields and show which readers return a
 * default, which return none and which fail. Attributes appear in the order of the write calls, so
 * reordering those calls changes the expected text.
 */
#include "core/common/rpc/administration_fields.h"
#include "core/common/rpc/file_system_fields.h"
#include "core/common/rpc/item_fields.h"

#include "rpc_test_support.h"
#include "support/failure_text.h"

#include <boost/optional/optional_io.hpp>

#include <gtest/gtest.h>

namespace {

namespace Rpc = Veltrane::Core::Common::Rpc;
using RpcTest::Received;
using RpcTest::Written;
using TestSupport::FailureOf;

// Writes nine fields to one element; the last one adds a child, and the others are attributes.
TEST(FileSystemFields, AreWrittenInTheirTextFormsAndReadBack)
{
    Written written;
    Rpc::WriteRelativePath("a dir/b+c.txt", written.Element());
    Rpc::WriteFromRelative("old name", written.Element());
    Rpc::WriteToRelative("new%name", written.Element());
    // The flags are written as true and the folder types as 1 because absent values read as false
    // and 3. A reader that ignored its attribute would then be noticed.
    Rpc::WriteActualFileSystem(true, written.Element());
    Rpc::WriteIncludeParentDirectoryInResult(true, written.Element());
    Rpc::WriteFileFolderTypes(1, written.Element());
    // 1099511627776 is 2 to the power of 40, so the value must stay 64 bits wide in both
    // directions. The zero for free bytes must be written as well, because its reader refuses a
    // missing attribute.
    Rpc::WriteBytesTotal(1099511627776, written.Element());
    Rpc::WriteBytesFree(0, written.Element());
    Rpc::WriteDirectoryCreatedStatus(true, written.Element());
    EXPECT_EQ(written.Text(), "<m relativePath=\"a%20dir%2Fb%2Bc.txt\" fromRelative=\"old%20name\" "
                              "toRelative=\"new%25name\" actualFileSystem=\"1\" includeParentDirectoryInResult=\"1\" "
                              "fileFolderTypes=\"1\" bytesTotal=\"1099511627776\" bytesFree=\"0\">\n"
                              "    <status directoryCreated=\"1\"/>\n"
                              "</m>\n");

    Received received(written);
    EXPECT_EQ(Rpc::ReadRelativePath(received.Element()), "a dir/b+c.txt");
    EXPECT_EQ(Rpc::ReadFromRelative(received.Element()), "old name");
    EXPECT_EQ(Rpc::ReadToRelative(received.Element()), "new%name");
    EXPECT_TRUE(Rpc::ReadActualFileSystem(received.Element()));
    EXPECT_TRUE(Rpc::ReadIncludeParentDirectoryInResult(received.Element()));
    EXPECT_EQ(Rpc::ReadFileFolderTypes(received.Element()), 1);
    EXPECT_EQ(Rpc::ReadBytesTotal(received.Element()), 1099511627776);
    EXPECT_EQ(Rpc::ReadBytesFree(received.Element()), 0);
    EXPECT_TRUE(Rpc::ReadDirectoryCreatedStatus(received.Element()));
}

// Strings and byte counts are required, while the flags and folder types fall back to defaults.
TEST(FileSystemFields, MissingFieldsReadAsTheirDefaultsOrFail)
{
    const Received empty("<m/>");
    EXPECT_EQ(FailureOf([&] { Rpc::ReadRelativePath(empty.Element()); }), "String attribute missing: relativePath");
    EXPECT_EQ(FailureOf([&] { Rpc::ReadFromRelative(empty.Element()); }), "String attribute missing: fromRelative");
    EXPECT_EQ(FailureOf([&] { Rpc::ReadToRelative(empty.Element()); }), "String attribute missing: toRelative");
    EXPECT_FALSE(Rpc::ReadActualFileSystem(empty.Element()));
    EXPECT_FALSE(Rpc::ReadIncludeParentDirectoryInResult(empty.Element()));
    // The default is 3, not 0, so leaving the attribute out differs from sending an empty
    // selection of 0.
    EXPECT_EQ(Rpc::ReadFileFolderTypes(empty.Element()), 3);
    EXPECT_EQ(FailureOf([&] { Rpc::ReadBytesTotal(empty.Element()); }), "Int64 attribute missing: bytesTotal");
    EXPECT_EQ(FailureOf([&] { Rpc::ReadBytesFree(empty.Element()); }), "Int64 attribute missing: bytesFree");
}

// Two results live in the status child: one reports a created directory, the other removed
// entries.
TEST(FileSystemFields, StatusChildrenDifferInHowTheirAbsenceFails)
{
    Written written;
    Rpc::WriteFilesOrDirectoriesRemovedStatus(false, written.Element());
    // A false result is still written, since the reader needs the status element to exist.
    EXPECT_EQ(written.Text(), "<m>\n    <status filesOrDirectoriesRemoved=\"0\"/>\n</m>\n");
    EXPECT_FALSE(Rpc::ReadFilesOrDirectoriesRemovedStatus(Received(written).Element()));
    // The word "true" is accepted on reading, although the writers produce "1".
    EXPECT_TRUE(Rpc::ReadFilesOrDirectoriesRemovedStatus(
        Received("<m><status filesOrDirectoriesRemoved=\"true\"/></m>").Element()));

    // With no status element both readers fail, but each with its own message.
    const Received empty("<m/>");
    EXPECT_EQ(FailureOf([&] { Rpc::ReadDirectoryCreatedStatus(empty.Element()); }),
              "Directory create status element is missing.");
    EXPECT_EQ(FailureOf([&] { Rpc::ReadFilesOrDirectoriesRemovedStatus(empty.Element()); }), "Null pointer: status");
    // Once the status element exists, its attributes are lenient: the unreadable "maybe" and the
    // absent filesOrDirectoriesRemoved both read as false.
    const Received bare("<m><status directoryCreated=\"maybe\"/></m>");
    EXPECT_FALSE(Rpc::ReadDirectoryCreatedStatus(bare.Element()));
    EXPECT_FALSE(Rpc::ReadFilesOrDirectoriesRemovedStatus(bare.Element()));
}

// Covers version numbers, a date range and record paging, with a different value in each number
// field so that a mix-up between attributes shows.
TEST(AdministrationFields, AreWrittenInTheirTextFormsAndReadBack)
{
    // These are local times, and their text carries no zone or offset. It comes out in the same
    // form in which it was parsed.
    const auto start = Pal::Time::LocalDateTime::Parse("2016-01-02T03:04:05");
    const auto end = Pal::Time::LocalDateTime::Parse("2016-12-31T23:59:59");
    Written written;
    Rpc::WriteDataVersion(17, written.Element());
    Rpc::WriteMountPointsVersion(4, written.Element());
    Rpc::WriteReplaceAll(true, written.Element());
    Rpc::WriteStartDate(start, written.Element());
    Rpc::WriteEndDate(end, written.Element());
    Rpc::WritePositionOfFirstRecord(10, written.Element());
    Rpc::WriteMaximumNumberOfRecords(50, written.Element());
    Rpc::WriteTotalNumberOfRecords(1000, written.Element());
    EXPECT_EQ(written.Text(), "<m dataVersion=\"17\" mountPointsVersion=\"4\" replaceAll=\"1\" "
                              "startDate=\"2016-01-02T03:04:05\" endDate=\"2016-12-31T23:59:59\" "
                              "positionOfFirstRecord=\"10\" maximumNumberOfRecords=\"50\" "
                              "totalNumberOfRecords=\"1000\"/>\n");

    Received received(written);
    EXPECT_EQ(Rpc::ReadDataVersion(received.Element()), 17);
    EXPECT_EQ(Rpc::ReadMountPointsVersion(received.Element()), 4);
    // The value is compared with true because the result is optional. A boost::optional that holds
    // false still converts to true in a condition, so a plain truth check would prove only that
    // the attribute was present.
    EXPECT_EQ(Rpc::ReadReplaceAll(received.Element()), true);
    EXPECT_EQ(Rpc::ReadStartDate(received.Element()), start);
    EXPECT_EQ(Rpc::ReadEndDate(received.Element()), end);
    EXPECT_EQ(Rpc::ReadPositionOfFirstRecord(received.Element()), 10);
    EXPECT_EQ(Rpc::ReadMaximumNumberOfRecords(received.Element()), 50);
    EXPECT_EQ(Rpc::ReadTotalNumberOfRecords(received.Element()), 1000);
}

// Separates the optional fields, which disappear when unset, from the data version and the two
// dates, which must be present.
TEST(AdministrationFields, UnsetOptionalFieldsAreLeftOutAndReadAsNone)
{
    Written written;
    Rpc::WriteMountPointsVersion(boost::none, written.Element());
    Rpc::WriteReplaceAll(boost::none, written.Element());
    Rpc::WritePositionOfFirstRecord(boost::none, written.Element());
    Rpc::WriteMaximumNumberOfRecords(boost::none, written.Element());
    Rpc::WriteTotalNumberOfRecords(boost::none, written.Element());
    // Writing none adds no attribute at all, not an empty one, so the element stays bare.
    EXPECT_EQ(written.Text(), "<m/>\n");

    // The bare element just written doubles as the input for the absent-field reads.
    const Received empty(written);
    EXPECT_EQ(FailureOf([&] { Rpc::ReadDataVersion(empty.Element()); }), "Int32 attribute missing: dataVersion");
    EXPECT_EQ(Rpc::ReadMountPointsVersion(empty.Element()), boost::none);
    EXPECT_EQ(Rpc::ReadReplaceAll(empty.Element()), boost::none);
    EXPECT_EQ(Rpc::ReadPositionOfFirstRecord(empty.Element()), boost::none);
    EXPECT_EQ(Rpc::ReadMaximumNumberOfRecords(empty.Element()), boost::none);
    EXPECT_EQ(Rpc::ReadTotalNumberOfRecords(empty.Element()), boost::none);
    EXPECT_EQ(FailureOf([&] { Rpc::ReadStartDate(empty.Element()); }), "String attribute missing: startDate");
    EXPECT_EQ(FailureOf([&] { Rpc::ReadEndDate(empty.Element()); }), "String attribute missing: endDate");
    // A date that is present but unparsable fails with the parser's message instead of the
    // missing-attribute one.
    EXPECT_EQ(FailureOf([] { Rpc::ReadStartDate(Received("<m startDate=\"yesterday\"/>").Element()); }),
              "Could not recover value from ISO 8601 string.");
}

// Covers naming, type, direction and count fields, first in a round trip and then on an element
// that has none of them.
TEST(ItemFields, AreWrittenInTheirTextFormsAndReadBack)
{
    Written written;
    Rpc::WriteName("a b", written.Element());
    Rpc::WritePath("x/y z", written.Element());
    Rpc::WriteDisplayName("Media 1", written.Element());
    Rpc::WriteType("hfs", written.Element());
    Rpc::WriteDataTransferDirection(1, written.Element());
    Rpc::WriteNumberOfItems(3, written.Element());
    // The text fields are percent-encoded here too: the space in "Media 1" becomes %20, and the
    // slash in the path becomes %2F.
    EXPECT_EQ(written.Text(), "<m name=\"a%20b\" path=\"x%2Fy%20z\" displayName=\"Media%201\" type=\"hfs\" "
                              "dataTransferDirection=\"1\" numberOfItems=\"3\"/>\n");

    Received received(written);
    EXPECT_EQ(Rpc::ReadName(received.Element()), "a b");
    EXPECT_EQ(Rpc::ReadPath(received.Element()), "x/y z");
    EXPECT_EQ(Rpc::ReadDisplayName(received.Element()), "Media 1");
    EXPECT_EQ(Rpc::ReadType(received.Element()), "hfs");
    EXPECT_EQ(Rpc::ReadDataTransferDirection(received.Element()), 1);
    EXPECT_EQ(Rpc::ReadNumberOfItems(received.Element()), 3);

    const Received empty("<m/>");
    // A missing name is reported by the decoding step, so its message does not mention the
    // attribute, unlike those for path, displayName and type.
    EXPECT_EQ(FailureOf([&] { Rpc::ReadName(empty.Element()); }), "Null pointer passed to UrlDecode.");
    EXPECT_EQ(FailureOf([&] { Rpc::ReadPath(empty.Element()); }), "String attribute missing: path");
    EXPECT_EQ(FailureOf([&] { Rpc::ReadDisplayName(empty.Element()); }), "String attribute missing: displayName");
    EXPECT_EQ(FailureOf([&] { Rpc::ReadType(empty.Element()); }), "String attribute missing: type");
    // The direction is the one optional field in this group and reads as none; the others fail
    // when absent.
    EXPECT_EQ(Rpc::ReadDataTransferDirection(empty.Element()), boost::none);
    EXPECT_EQ(FailureOf([&] { Rpc::ReadNumberOfItems(empty.Element()); }), "Int32 attribute missing: numberOfItems");
}

} // namespace
