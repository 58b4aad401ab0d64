/*
 * Checks the writers and readers for three kinds of mount point list: names only, full entries and
 * share definitions. A writer fills the element of a Written, whose text is compared exactly; the
 * same object then goes through Received into the matching reader, which must return the values
 * that went in. Hand-written XML covers what the writers don't produce, such as missing
 * attributes, missing containers and nested items. FailureOf turns the resulting failures into
 * text for comparison.
 */
#include "core/common/rpc/mount_point_lists.h"

#include "rpc_test_support.h"
#include "support/failure_text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace Rpc = Veltrane::Core::Common::Rpc;
using Veltrane::Core::Types::IO::MountPointData;
using Veltrane::Core::Types::IO::MountPointInformation;
using RpcTest::Received;
using RpcTest::Written;
using TestSupport::FailureOf;

TEST(MountPointLists, NamesOnlyListsCarryTheDisplayName)
{
    Written written;
    // The slash and the blank show that values are percent-encoded, with a blank as %20 and not as
    // a plus sign. The reader has to decode them again.
    Rpc::WriteMountPointNames({"Media", "/", "a b"}, written.Element());
    EXPECT_EQ(written.Text(), "<m>\n"
                              "    <mountPoints>\n"
                              "        <mountPoint displayName=\"Media\"/>\n"
                              "        <mountPoint displayName=\"%2F\"/>\n"
                              "        <mountPoint displayName=\"a%20b\"/>\n"
                              "    </mountPoints>\n"
                              "</m>\n");
    EXPECT_EQ(Rpc::ReadMountPointNames(Received(written).Element()), (std::vector<std::string>{"Media", "/", "a b"}));
    // A missing container is a failure and isn't read as an empty list.
    EXPECT_EQ(FailureOf([] { Rpc::ReadMountPointNames(Received("<m/>").Element()); }), "Null pointer: mountPoints");
    EXPECT_EQ(FailureOf([] { Rpc::ReadMountPointNames(Received("<m><mountPoints><mountPoint/></mountPoints></m>").Element()); }),
              "String attribute missing: displayName");
}

TEST(MountPointLists, FullListsRoundTripAndDefaultToTheDisplayName)
{
    // The three values differ, so a writer or reader that swapped two attributes would be noticed.
    const std::vector<MountPointData> shares = {MountPointData("Media", "media root", "/srv/media files")};
    Written written;
    Rpc::WriteMountPoints(shares, written.Element());
    EXPECT_EQ(written.Text(), "<m>\n"
                              "    <mountPoints>\n"
                              "        <mountPoint displayName=\"Media\" rootName=\"media%20root\" "
                              "fullPath=\"%2Fsrv%2Fmedia%20files\"/>\n"
                              "    </mountPoints>\n"
                              "</m>\n");
    EXPECT_EQ(Rpc::ReadMountPoints(Received(written).Element()), shares);

    // Both list forms use the same container and item names, so the full reader also accepts a
    // names-only list. It fills the absent rootName and fullPath from displayName, which is why
    // "Home" appears three times.
    Written names;
    Rpc::WriteMountPointNames({"Home"}, names.Element());
    EXPECT_EQ(Rpc::ReadMountPoints(Received(names).Element()),
              std::vector<MountPointData>{MountPointData("Home", "Home", "Home")});
}

TEST(MountPointLists, ItemsAreCollectedFromBelowTheContainer)
{
    // The reader searches all levels below the container and keeps document order, so "inner"
    // comes first despite its extra group element. Looking at direct children alone would lose it.
    const Received received("<m><mountPoints><group><mountPoint displayName=\"inner\"/></group>"
                            "<mountPoint displayName=\"outer\"/></mountPoints></m>");
    EXPECT_EQ(Rpc::ReadMountPointNames(received.Element()), (std::vector<std::string>{"inner", "outer"}));
}

TEST(MountPointLists, ShareDefinitionsHoldOneMountPointEach)
{
    // The constructor takes name, path, flag and type, while the document puts type before the
    // path. The second entry shows that empty strings are written as empty attributes and not left
    // out; leaving them out would make the reader fail.
    const std::vector<MountPointInformation> shares = {MountPointInformation("Media", "/srv/a b", true, "local"),
                                                       MountPointInformation("x", "", false, "")};
    Written written;
    Rpc::WriteMountPointInformations(shares, written.Element());
    EXPECT_EQ(written.Text(),
              "<m>\n"
              "    <mountPointInformations>\n"
              "        <mountPointInformation>\n"
              "            <mountPoint displayName=\"Media\" type=\"local\" physicalRootPath=\"%2Fsrv%2Fa%20b\" "
              "isBuffered=\"1\"/>\n"
              "        </mountPointInformation>\n"
              "        <mountPointInformation>\n"
              "            <mountPoint displayName=\"x\" type=\"\" physicalRootPath=\"\" isBuffered=\"0\"/>\n"
              "        </mountPointInformation>\n"
              "    </mountPointInformations>\n"
              "</m>\n");
    EXPECT_EQ(Rpc::ReadMountPointInformations(Received(written).Element()), shares);
}

TEST(MountPointLists, ShareDefinitionRefusals)
{
    struct Case {
        std::string item;
        std::string failure;
    };
    // Each item lacks exactly one thing, so its text can be tied to that gap. A missing
    // physicalRootPath is reported by UrlDecode and not by the attribute check, so its text has
    // another form and doesn't name the attribute.
    const std::vector<Case> cases = {
        {"<mountPointInformation/>", "Null pointer: mountPoint"},
        {"<mountPointInformation><mountPoint type=\"t\" physicalRootPath=\"p\" isBuffered=\"0\"/></mountPointInformation>",
         "String attribute missing: displayName"},
        {"<mountPointInformation><mountPoint displayName=\"d\" physicalRootPath=\"p\" isBuffered=\"0\"/>"
         "</mountPointInformation>",
         "String attribute missing: type"},
        {"<mountPointInformation><mountPoint displayName=\"d\" type=\"t\" isBuffered=\"0\"/></mountPointInformation>",
         "Null pointer passed to UrlDecode."},
        {"<mountPointInformation><mountPoint displayName=\"d\" type=\"t\" physicalRootPath=\"p\"/></mountPointInformation>",
         "Boolean attribute missing: isBuffered"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FailureOf([&] {
                      // The container is present in every case, so the failure must come from the
                      // item.
                      Rpc::ReadMountPointInformations(
                          Received("<m><mountPointInformations>" + c.item + "</mountPointInformations></m>").Element());
                  }),
                  c.failure)
            << c.item;
    // Here the container itself is missing, and the text names the plural element, unlike the
    // first case above.
    EXPECT_EQ(FailureOf([] { Rpc::ReadMountPointInformations(Received("<m/>").Element()); }),
              "Null pointer: mountPointInformations");
}

} // namespace
