/*
 * Checks how session statuses, disk lists and queued jobs are turned into XML and read back. The
 * builders at the top make one fixed job, transfer and status, which tests write, print, parse
 * again and compare with a freshly built copy. The protocolVersion attribute on the message
 * element decides how much of a status the reader takes, so tests set it after writing and before
 * parsing. The remaining tests feed hand-made XML to the readers, or incomplete values to the
 * writers, and compare the failure text in full.
 */
#include "core/common/rpc/status_lists.h"

#include "rpc_test_support.h"
#include "support/failure_text.h"

#include <boost/optional/optional_io.hpp>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace Rpc = Veltrane::Core::Common::Rpc;
namespace Channel = Veltrane::Core::Common::Channel;
namespace Ids = Veltrane::Core::Types::Identifiers;
using Veltrane::Core::Types::IO::ChannelType;
using Veltrane::Core::Types::Job::PendingJobSnapshot;
using Veltrane::Core::Types::Network::BandwidthBitsPerSecond;
using Veltrane::Core::Types::Network::BandwidthBytesPerSecond;
using RpcTest::Received;
using RpcTest::Written;
using TestSupport::FailureOf;

// The four identifiers differ from each other, so one written or read in the place of another
// shows up in a comparison. They must stay above JobText, which is built from two of them during
// start-up in order of definition.
const std::string SessionText = "10000000-0000-0000-0000-000000000001";
const std::string ServerText = "20000000-0000-0000-0000-000000000002";
const std::string TransferText = "30000000-0000-0000-0000-000000000003";
const std::string ClientText = "40000000-0000-0000-0000-000000000004";

// Builds an equal job on every call, so tests can compare what they read with a new Job(). The
// offset is -300 minutes, which JobText shows as -05:00.
PendingJobSnapshot Job()
{
    return PendingJobSnapshot(Pal::Guid::Parse(ServerText), Pal::Guid::Parse(ClientText), 2, ChannelType::Udp, 0,
                              BandwidthBitsPerSecond(8000000), true, Pal::Time::DateTimeOffset(2016, 5, 4, 10, 0, 0, -300),
                              "job one", "src", "dst", "Media", "Home dir");
}

// Fills every field that the expected text of a transfer shows. The name has a blank and a percent
// sign to exercise the encoding, and the start time's offset of 60 minutes differs from those of
// the job and the connection, so mixed-up times are noticed.
std::unique_ptr<Channel::TransferStatusRecord> Transfer()
{
    auto record = std::make_unique<Channel::TransferStatusRecord>();
    record->transferID = Ids::TransferID(Pal::Guid::Parse(TransferText));
    record->mountPoint = "Media";
    record->transferName = "nightly 100%";
    record->sourceLabel = "from here";
    record->destinationLabel = "to there";
    record->elapsedTime = 1500;
    record->startTime = Pal::Time::DateTimeOffset(2016, 5, 4, 10, 20, 30, 60);
    record->bytesTransferred = 50;
    record->transferState = Channel::TransferState::Running;
    record->totalBytes = 200;
    // 0.1 has no exact binary form, so it shows whether the writer prints enough digits: 17
    // significant ones give 0.10000000000000001, which parses back to the same double.
    record->receiveBandwidth = BandwidthBytesPerSecond(0.1);
    record->networkDirection = Channel::NetworkDirection::Receive;
    record->dataTransferDirection = Channel::DataTransferDirection::Download;
    return record;
}

// Takes over the transfer record; nullptr stands for a session that transfers nothing. Leaving out
// the jobs queues one Job(), so a test that wants an empty queue has to pass {}.
Channel::OverallStatus Status(std::unique_ptr<Channel::TransferStatusRecord> transfer,
                              std::vector<PendingJobSnapshot> jobs = {Job()})
{
    // The local address comes before the remote one here, but after it in the written text. The
    // second disk's 9000000000 bytes do not fit in 32 bits, and its free space of 0 is a valid
    // size.
    return Channel::OverallStatus(Ids::SessionID(Pal::Guid::Parse(SessionText)),
                                  Pal::Time::DateTimeOffset(2016, 5, 4, 9, 0, 0, 120), "J. Smith+%",
                                  Ids::ServerApplicationID(Pal::Guid::Parse(ServerText)), "10.0.0.1:30303",
                                  "10.0.0.2:51000", {{"Media", 1000, 400}, {"Home dir", 9000000000, 0}}, 7,
                                  std::move(transfer), jobs);
}

// The client's identifier is written twice, as clientID and as sessionID, for readers that know
// only one of the names. The start is written twice as well: 10:00 at -05:00 is 15:00 UTC, which
// is 1462374000 seconds after the start of 1970.
const std::string JobText = "<pendingJobsSnapshot veltraneID=\"" + ServerText + "\" clientID=\"" + ClientText
                            + "\" sessionID=\"" + ClientText
                            + "\" numberOfItems=\"2\" channelType=\"1\" dataTransferDirection=\"0\" "
                              "proposedBandwidthLimit=\"8000000\" isRecursive=\"1\" startTimeInUtcSeconds=\"1462374000\" "
                              "startTime=\"2016-05-04T10:00:00-05:00\" name=\"job%20one\" sourceLabel=\"src\" "
                              "destinationLabel=\"dst\" sourceMountPoint=\"Media\" destinationMountPoint=\"Home%20dir\"/>";

TEST(StatusLists, AnOverallStatusIsWrittenWithItsTransferAndQueuedJobs)
{
    Written written;
    Rpc::WriteOverallStatus(Status(Transfer()), written.Element());
    // The whole text is compared, so attribute order, indentation and the order of the child
    // elements are all fixed here. Names and labels are percent-encoded, while times and addresses
    // keep their colons and plus signs.
    EXPECT_EQ(written.Text(),
              "<m>\n"
              "    <overallStatus sessionID=\"" + SessionText + "\" connectionTime=\"2016-05-04T09:00:00+02:00\" "
              "userName=\"J.%20Smith%2B%25\" veltraneID=\"" + ServerText + "\" remoteEndPointAddress=\"10.0.0.2:51000\" "
              "localEndPointAddress=\"10.0.0.1:30303\" mountPointsVersion=\"7\">\n"
              "        <diskStatusList>\n"
              "            <diskStatus name=\"Media\" totalDiskSpace=\"1000\" freeDiskSpace=\"400\"/>\n"
              "            <diskStatus name=\"Home%20dir\" totalDiskSpace=\"9000000000\" freeDiskSpace=\"0\"/>\n"
              "        </diskStatusList>\n"
              "        <transferStatus guidId=\"" + TransferText + "\" mountPoint=\"Media\" elapsedTime=\"1500\" "
              "transferStartDateTime=\"2016-05-04T10:20:30+01:00\" transferName=\"nightly%20100%25\" "
              "sourceLabel=\"from%20here\" destinationLabel=\"to%20there\" bytesTransferred=\"50\" "
              "transferState=\"1\" totalBytes=\"200\" receiveBandwidthInBytesPerSecond=\"0.10000000000000001\" "
              "networkDirection=\"1\" dataTransferDirection=\"1\"/>\n"
              "        <pendingJobsSnapshots>\n"
              "            " + JobText + "\n"
              "        </pendingJobsSnapshots>\n"
              "    </overallStatus>\n"
              "</m>\n");
}

TEST(StatusLists, AnOverallStatusReadsBackUnderVersionTwo)
{
    const Channel::OverallStatus status = Status(Transfer());
    Written written;
    Rpc::WriteOverallStatus(status, written.Element());
    // The version goes on the message element, not on overallStatus, and the writer does not set
    // it here. Without this line the reader would take the message as version 1 and drop half of
    // the fields compared below.
    written.Element()->SetAttribute("protocolVersion", "2");

    const Channel::OverallStatus read = Rpc::ReadOverallStatus(Received(written).Element());
    // The two statuses hold separate transfer records, so this equality depends on comparing the
    // records' contents and not their addresses. The checks that follow name single fields to make
    // a failure easier to place.
    EXPECT_EQ(read, status);
    EXPECT_EQ(read.GetUserName(), "J. Smith+%");
    EXPECT_EQ(read.GetConnectionTime().GetOffsetMinutes(), 120);
    EXPECT_EQ(read.GetMountPointsVersion(), 7);
    ASSERT_NE(read.GetTransferStatus(), nullptr);
    EXPECT_EQ(*read.GetTransferStatus(), *Transfer());
    // Exact equality is meant: a writer that rounded to fewer digits could bring back a different
    // double.
    EXPECT_EQ(read.GetTransferStatus()->receiveBandwidth.GetBytesPerSecond(), 0.1);
    ASSERT_EQ(read.GetPendingJobsSnapshots().size(), 1u);
    EXPECT_EQ(read.GetPendingJobsSnapshots()[0], Job());
}

TEST(StatusLists, VersionOneLeavesTheNewerFieldsAtTheirDefaults)
{
    Written written;
    Rpc::WriteOverallStatus(Status(Transfer()), written.Element());
    // A message without a version is read like version 1. The nullptr case has to come first,
    // because the attribute stays on the element once it is set.
    for (const char* version : std::initializer_list<const char*>{nullptr, "1"}) {
        if (version != nullptr)
            written.Element()->SetAttribute("protocolVersion", version);
        // The text still holds the newer fields with their real values; the reader must pass over
        // them because of the version, not because they are absent.
        const Channel::OverallStatus read = Rpc::ReadOverallStatus(Received(written).Element());
        EXPECT_TRUE(read.GetSessionID().IsEmpty());
        EXPECT_TRUE(read.GetVeltraneID().IsEmpty());
        EXPECT_EQ(read.GetConnectionTime().ToString(), "1970-01-01T00:00:00+00:00");
        EXPECT_EQ(read.GetUserName(), "");
        EXPECT_EQ(read.GetLocalEndPointAddress(), "");
        EXPECT_EQ(read.GetRemoteEndPointAddress(), "");
        // Disks, the transfer's name and its byte count belong to both versions, so they keep
        // their values while the fields around them are reset.
        EXPECT_EQ(read.GetDiskStatusList().size(), 2u);
        ASSERT_NE(read.GetTransferStatus(), nullptr);
        const Channel::TransferStatusRecord& transfer = *read.GetTransferStatus();
        EXPECT_EQ(transfer.sourceLabel, "");
        EXPECT_EQ(transfer.destinationLabel, "");
        EXPECT_EQ(transfer.startTime.ToString(), "1970-01-01T00:00:00+00:00");
        EXPECT_EQ(transfer.dataTransferDirection, boost::none);
        EXPECT_EQ(transfer.transferName, "nightly 100%");
        EXPECT_EQ(transfer.bytesTransferred, 50);
    }
}

TEST(StatusLists, ASessionWithoutTransferHasNoTransferRecord)
{
    Written written;
    // The two lists differ when there is nothing to tell: no transfer means no element at all,
    // while an empty queue still writes its empty element.
    Rpc::WriteOverallStatus(Status(nullptr, {}), written.Element());
    EXPECT_EQ(written.Text().find("transferStatus"), std::string::npos);
    EXPECT_NE(written.Text().find("<pendingJobsSnapshots/>"), std::string::npos);
    EXPECT_EQ(Rpc::ReadOverallStatus(Received(written).Element()).GetTransferStatus(), nullptr);
}

TEST(StatusLists, OnlyTheFirstTransferRecordIsRead)
{
    // This is close to the least that a version 1 reader accepts: the disk list must be there,
    // even if empty, while the job list and the mount points version may be left out.
    const Received received("<m protocolVersion=\"1\"><overallStatus><diskStatusList/>"
                            "<transferStatus guidId=\"" + TransferText + "\" mountPoint=\"a\" elapsedTime=\"1\" "
                            "transferName=\"first\" bytesTransferred=\"1\" totalBytes=\"2\"/>"
                            "<transferStatus guidId=\"" + TransferText + "\" mountPoint=\"b\" elapsedTime=\"1\" "
                            "transferName=\"second\" bytesTransferred=\"1\" totalBytes=\"2\"/></overallStatus></m>");
    const Channel::OverallStatus read = Rpc::ReadOverallStatus(received.Element());
    ASSERT_NE(read.GetTransferStatus(), nullptr);
    EXPECT_EQ(read.GetTransferStatus()->transferName, "first");
    // Defaults of the attributes that may be missing.
    EXPECT_EQ(read.GetTransferStatus()->transferState, 0u);
    EXPECT_EQ(read.GetTransferStatus()->networkDirection, 0u);
    EXPECT_EQ(read.GetTransferStatus()->receiveBandwidth.GetBytesPerSecond(), 0.0);
    EXPECT_EQ(read.GetMountPointsVersion(), boost::none);
    EXPECT_TRUE(read.GetPendingJobsSnapshots().empty());
}

TEST(StatusLists, ATransferRecordWithoutIdentifierIsWrittenWithTheEmptyGuid)
{
    Written written;
    auto transfer = Transfer();
    transfer->transferID = Ids::TransferID();
    // The job in the same status writes its own dataTransferDirection of 0, so the search below
    // looks for the value 1, which only the transfer could have written.
    transfer->dataTransferDirection = boost::none;
    Rpc::WriteOverallStatus(Status(std::move(transfer)), written.Element());
    EXPECT_NE(written.Text().find("guidId=\"00000000-0000-0000-0000-000000000000\""), std::string::npos);
    EXPECT_EQ(written.Text().find("dataTransferDirection=\"1\""), std::string::npos);
}

TEST(StatusLists, OverallStatusRefusals)
{
    struct Case {
        std::string xml;
        std::string failure;
    };
    // The text stops inside the value of bytesTransferred, so a case goes on with the number, the
    // closing quote and the remaining attributes: adding -1 and a quote gives
    // bytesTransferred="-1".
    const std::string transfer = "<transferStatus guidId=\"" + TransferText
                                 + "\" mountPoint=\"a\" elapsedTime=\"1\" transferName=\"t\" bytesTransferred=\"";
    // Numbers that are unsigned in the record are refused when negative instead of wrapping round
    // to huge values. A missing transferName is noticed only by the URL decoder, so that message
    // does not name the attribute.
    const std::vector<Case> cases = {
        {"<m/>", "Overall status is missing from response."},
        {"<m protocolVersion=\"0\"><overallStatus><diskStatusList/></overallStatus></m>", "Invalid version number"},
        {"<m><overallStatus/></m>", "Null pointer: diskStatusList"},
        {"<m protocolVersion=\"2\"><overallStatus><diskStatusList/></overallStatus></m>",
         "String attribute missing: connectionTime"},
        {"<m><overallStatus><diskStatusList/>" + transfer + "-1\" totalBytes=\"2\"/></overallStatus></m>",
         "Invalid bytesTransferred -1, cannot be negative."},
        {"<m><overallStatus><diskStatusList/>" + transfer + "1\" totalBytes=\"2\" transferState=\"-1\"/></overallStatus></m>",
         "Invalid transferState -1, cannot be negative."},
        {"<m><overallStatus><diskStatusList/>" + transfer + "1\" totalBytes=\"2\" networkDirection=\"-2\"/></overallStatus></m>",
         "Invalid networkDirection -2, cannot be negative."},
        {"<m><overallStatus><diskStatusList/><transferStatus guidId=\"" + TransferText
             + "\" mountPoint=\"a\" elapsedTime=\"1\" bytesTransferred=\"1\" totalBytes=\"2\"/></overallStatus></m>",
         "Null pointer passed to UrlDecode."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FailureOf([&] { Rpc::ReadOverallStatus(Received(c.xml).Element()); }), c.failure) << c.xml;

    // The data direction of a version 2 transfer record, refused like the
    // other directions.
    Written valid;
    // Starting from a complete written status keeps the other version 2 fields valid, so the
    // changed direction is the only reason left for the failure.
    Rpc::WriteOverallStatus(Status(Transfer()), valid.Element());
    std::string negative = valid.Text();
    const std::string direction = "dataTransferDirection=\"1\"";
    ASSERT_NE(negative.find(direction), std::string::npos);
    negative.replace(negative.find(direction), direction.size(), "dataTransferDirection=\"-3\"");
    // The first three characters are the opening tag of the message without attributes; they are
    // cut off and replaced by a tag that carries the version.
    const Received received("<m protocolVersion=\"2\">" + negative.substr(3));
    EXPECT_EQ(FailureOf([&] { Rpc::ReadOverallStatus(received.Element()); }),
              "Invalid dataTransferDirection -3, cannot be negative.");

    Written written;
    // A default status has no session identifier, and the writer refuses it. A status read under
    // version 1 has an empty one too, so it is not fit for writing out again.
    EXPECT_EQ(FailureOf([&] { Rpc::WriteOverallStatus(Channel::OverallStatus(), written.Element()); }),
              "sessionID cannot be empty");
}

TEST(StatusLists, DiskStatusListsRoundTripAndRefuseNegativeSizes)
{
    Written written;
    // An empty list must still write its element, since the reader treats a missing diskStatusList
    // as a failure and not as no disks.
    Rpc::WriteDiskStatusList({}, written.Element());
    EXPECT_EQ(written.Text(), "<m>\n    <diskStatusList/>\n</m>\n");
    EXPECT_TRUE(Rpc::ReadDiskStatusList(Received(written).Element()).empty());

    const std::vector<Channel::DiskStatus> disks = {{"a b", 1, 0}, {"c", 18000000000000000000u, 5}};
    Written full;
    Rpc::WriteDiskStatusList({disks[0]}, full.Element());
    EXPECT_EQ(Rpc::ReadDiskStatusList(Received(full).Element()), std::vector<Channel::DiskStatus>{disks[0]});

    EXPECT_EQ(FailureOf([] { Rpc::ReadDiskStatusList(Received("<m/>").Element()); }), "Null pointer: diskStatusList");
    EXPECT_EQ(FailureOf([] {
                  Rpc::ReadDiskStatusList(
                      Received("<m><diskStatusList><diskStatus name=\"a\" totalDiskSpace=\"-1\" freeDiskSpace=\"0\"/>"
                               "</diskStatusList></m>")
                          .Element());
              }),
              "Invalid totalDiskSpace -1, cannot be negative.");
    // Both sizes are required; a disk without its free space fails and is not reported as full
    // with 0 bytes left.
    EXPECT_EQ(FailureOf([] {
                  Rpc::ReadDiskStatusList(
                      Received("<m><diskStatusList><diskStatus name=\"a\" totalDiskSpace=\"1\"/></diskStatusList></m>")
                          .Element());
              }),
              "Int64 attribute missing: freeDiskSpace");
}

TEST(StatusLists, PendingJobsAreCollectedAndAMissingListIsEmpty)
{
    // Unlike the disk list, the job list may be missing altogether and then reads as empty.
    EXPECT_TRUE(Rpc::ReadPendingJobsSnapshots(Received("<m/>").Element()).empty());
    Written written;
    Rpc::WritePendingJobsSnapshots({Job(), Job()}, written.Element());
    // Two equal jobs stay two entries: the reader keeps duplicates.
    EXPECT_EQ(Rpc::ReadPendingJobsSnapshots(Received(written).Element()), (std::vector<PendingJobSnapshot>{Job(), Job()}));
}

TEST(StatusLists, AJobReadsItsClientFromClientIDOrElseSessionID)
{
    const std::string common = "veltraneID=\"" + ServerText + "\" channelType=\"0\" "
                               "startTimeInUtcSeconds=\"0\" name=\"n\" sourceLabel=\"s\" destinationLabel=\"d\" "
                               "sourceMountPoint=\"a\" destinationMountPoint=\"b\"";
    // Reads a list of one job made from the common attributes, the given ones and a count. The
    // given text needs a leading blank, because the common part ends with a quote. The job is
    // returned by value, so it outlives the list and the document it came from.
    auto read = [&](const std::string& ids, const std::string& count = "1") {
        return Rpc::ReadPendingJobsSnapshots(
                   Received("<m><pendingJobsSnapshots><pendingJobsSnapshot " + common + ids + " numberOfItems=\""
                            + count + "\"/></pendingJobsSnapshots></m>")
                       .Element())
            .at(0);
    };
    EXPECT_EQ(read(" sessionID=\"" + SessionText + "\"").GetClientID(), Pal::Guid::Parse(SessionText));
    // With both attributes present and different, clientID wins; sessionID is only the fallback.
    EXPECT_EQ(read(" clientID=\"" + ClientText + "\" sessionID=\"" + SessionText + "\"").GetClientID(),
              Pal::Guid::Parse(ClientText));
    // No startTime is given and startTimeInUtcSeconds is 0, so the start is the beginning of 1970.
    // A missing bandwidth limit reads as none, which keeps it apart from a limit of 0.
    const PendingJobSnapshot defaults = read(" clientID=\"" + ClientText + "\"");
    EXPECT_EQ(defaults.GetDataTransferDirection(), 0u);
    EXPECT_EQ(defaults.GetProposedBandwidthLimit(), boost::none);
    EXPECT_FALSE(defaults.IsRecursive());
    EXPECT_EQ(defaults.GetStartTime().ToString(), "1970-01-01T00:00:00+00:00");
    // With neither identifier there is no client to fall back to, and reading the job fails
    // instead of giving it an empty Guid.
    EXPECT_EQ(FailureOf([&] { read(""); }), "Null pointer: Attribute present in XML.");
    EXPECT_EQ(FailureOf([&] { read(" clientID=\"" + ClientText + "\"", "-2"); }),
              "Invalid numberOfItems -2, cannot be negative.");
    EXPECT_EQ(FailureOf([&] { read(" clientID=\"" + ClientText + "\" dataTransferDirection=\"-1\""); }),
              "Invalid dataTransferDirection -1, cannot be negative.");
}

TEST(StatusLists, AJobWithAnEmptyIdentityIsNotWritten)
{
    // Each of the two jobs lacks just one identifier, so the message shows which check refused it.
    // Their empty names and labels are not what the writer objects to.
    const PendingJobSnapshot noClient(Pal::Guid::Parse(ServerText), Pal::Guid(), 1, ChannelType::Tcp, 0, boost::none,
                                      false, Pal::Time::DateTimeOffset(), "", "", "", "", "");
    const PendingJobSnapshot noServer(Pal::Guid(), Pal::Guid::Parse(ClientText), 1, ChannelType::Tcp, 0, boost::none,
                                      false, Pal::Time::DateTimeOffset(), "", "", "", "", "");
    Written written;
    EXPECT_EQ(FailureOf([&] { Rpc::WritePendingJobsSnapshots({noClient}, written.Element()); }),
              "clientID cannot be empty");
    EXPECT_EQ(FailureOf([&] { Rpc::WritePendingJobsSnapshots({noServer}, written.Element()); }),
              "veltraneID cannot be empty");
}

TEST(StatusLists, TheStatusOfAllSessionsIsReadUnderTheMessagesVersion)
{
    Written written;
    // A session with a transfer comes before one without, so the reader must keep the order and
    // must not carry the first session's transfer over into the second.
    Rpc::WriteOverallStatusOfAllSessions({Status(Transfer()), Status(nullptr, {})}, written.Element());
    written.Element()->SetAttribute("protocolVersion", "2");
    const std::vector<Channel::OverallStatus> read = Rpc::ReadOverallStatusOfAllSessions(Received(written).Element());
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0], Status(Transfer()));
    EXPECT_EQ(read[1], Status(nullptr, {}));

    // Setting the attribute again replaces its value, so the same sessions are now read as version
    // 1. The empty user name shows that the message's version reaches the statuses nested in the
    // list.
    written.Element()->SetAttribute("protocolVersion", "1");
    EXPECT_EQ(Rpc::ReadOverallStatusOfAllSessions(Received(written).Element()).at(0).GetUserName(), "");

    // No sessions is a valid answer and writes an empty element; a response without that element
    // is a failure.
    Written empty;
    Rpc::WriteOverallStatusOfAllSessions({}, empty.Element());
    EXPECT_EQ(empty.Text(), "<m>\n    <overallStatusOfAllSessions/>\n</m>\n");
    EXPECT_EQ(FailureOf([] { Rpc::ReadOverallStatusOfAllSessions(Received("<m/>").Element()); }),
              "overallStatusOfAllSessions tag is missing in response received.");
}

} // namespace
