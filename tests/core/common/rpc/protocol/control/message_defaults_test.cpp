// What the messages do with fields that are not set, with items a peer
// leaves out, and with values a peer must not send.
#include "message_cases.h"
#include "message_samples.h"

#include "core/common/rpc/protocol/control/control_messages.h"
#include "support/failure_text.h"

#include <boost/optional/optional_io.hpp>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using namespace Samples;

// Reads a request the way the server does. The received message owns the parsed document and lives
// until this function returns, so the element handed to read is valid just for that call. What
// read returns must stand on its own, and the auto return type hands it back by value.
template <typename Read>
auto ReadRequestText(const std::string& text, Read read)
{
    const ReceivedMessage received(text, true);
    return read(received.Element());
}

// Same path for a response, but false sends the text through PackagedResult, as on the client, and
// the element is the payload of that result. Passing a response to the request helper would take
// the wrong branch.
template <typename Read>
auto ReadResponseText(const std::string& text, Read read)
{
    const ReceivedMessage received(text, false);
    return read(received.Element());
}

// Wraps a hand-written message element in the request envelope, so a test spells out just the part
// it is about. The text is joined as it stands without escaping, so the caller must pass
// well-formed XML.
std::string InRequest(const std::string& message)
{
    return "<data version=\"1.0\"><request>" + message + "</request></data>";
}

std::string InResponse(const std::string& message)
{
    return "<data version=\"1.0\"><response>" + message + "</response></data>";
}

// The smallest mount point the readers accept. Uploads, download starts and listings fail with
// "Null pointer: mountPoint" without this child, so the tests of other missing items put it in.
// The displayName is what comes back as mountPoint, here "Media".
const std::string Mount = "<mountPoint displayName=\"Media\"/>";

// Writer and reader with fields left unset.

TEST(UnsetFields, PasswordLoginCarriesNoConnectionIDAndReadsItAbsent)
{
    // The sample sets more than this test wants, so the two optional identifiers are cleared and
    // the rest stays as it was. That leaves a login by name and password.
    auto request = AuthenticationRequestSample();
    request.connectionID = boost::none;
    request.clientApplicationID = boost::none;
    const std::string text = WriteAuthenticationRequest(request);

    // Searching the whole text for the bare name proves that the attribute is left out, not
    // written empty. An absent attribute is what reads back as an unset optional.
    EXPECT_EQ(text.find("connectionID"), std::string::npos);
    EXPECT_EQ(text.find("clientApplicationID"), std::string::npos);
    const auto read = ReadRequestText(text, &ReadAuthenticationRequest);
    EXPECT_FALSE(read->connectionID);
    EXPECT_FALSE(read->clientApplicationID);
    // The ampersand has to be escaped by the writer and restored by the reader, so this also
    // covers a password with a character XML reserves.
    EXPECT_EQ(read->cleartextPassword, "p&ss w0rd");
}

TEST(UnsetFields, ConnectionIDLoginCarriesAnEmptyPassword)
{
    auto request = AuthenticationRequestSample();
    request.cleartextPassword.clear();
    const std::string text = WriteAuthenticationRequest(request);

    // The password is a plain string, not an optional, so an empty one is still written. The space
    // in front keeps the search from matching a longer attribute name that ends the same way, and
    // the space behind shows where the value ends.
    EXPECT_NE(text.find(" cleartextPassword=\"\" "), std::string::npos);
    const auto read = ReadRequestText(text, &ReadAuthenticationRequest);
    EXPECT_EQ(read->cleartextPassword, "");
    EXPECT_EQ(read->connectionID, request.connectionID);
}

TEST(UnsetFields, AuthenticationAnswerWithoutPortPreferenceOrLimits)
{
    auto response = AuthenticationResponseSample();
    response.connectionID = boost::none;
    response.udpPort = boost::none;
    response.preferredChannelType = boost::none;
    response.uploadDownloadLimits = Types::Network::UploadDownloadLimits();
    const std::string text = WriteAuthenticationResponse(response);

    // Two ways of saying "not set" meet in one answer. A missing port is written as 0 and 0 reads
    // back as unset, while a missing channel type gives no attribute. Changing one side alone
    // would turn an unset port into port 0.
    EXPECT_NE(text.find(" udpPort=\"0\" "), std::string::npos);
    EXPECT_EQ(text.find("preferredChannelType"), std::string::npos);
    const auto read = ReadResponseText(text, &ReadAuthenticationResponse);
    EXPECT_FALSE(read->connectionID);
    EXPECT_FALSE(read->udpPort);
    EXPECT_FALSE(read->preferredChannelType);
    EXPECT_EQ(read->uploadDownloadLimits, Types::Network::UploadDownloadLimits());
}

TEST(UnsetFields, NoBandwidthLimitIsNoAttribute)
{
    auto request = SetDynamicBandwidthRequestSample();
    request.bandwidthLimit = boost::none;
    const std::string text = WriteSetDynamicBandwidthRequest(request);

    // Unset has to mean no attribute here. Other messages write 0 for no limit, but the reader of
    // this request refuses 0, as RefusesAZeroBandwidthLimitForARunningTransfer shows.
    EXPECT_EQ(text.find("bandwidthLimit"), std::string::npos);
    EXPECT_FALSE(ReadRequestText(text, &ReadSetDynamicBandwidthRequest)->bandwidthLimit);
}

TEST(UnsetFields, UploadWithoutNameOrProposalReadsTheDefaultName)
{
    auto request = UploadRequestSample();
    request.transferName.clear();
    request.sourceLabel.clear();
    request.destinationLabel.clear();
    request.proposedBandwidthLimit = boost::none;
    request.fileInformations.clear();
    const std::string text = WriteUploadRequest(request);

    // An empty name is not written, and the reader then fills in its default name, so an empty
    // transferName does not survive the round trip. The labels below do: they read back empty, not
    // as the defaults "___source" and "___destination" that a missing label gets.
    EXPECT_EQ(text.find("<transferName"), std::string::npos);
    // In this request no proposal is written as 0, which the reader turns back into an unset
    // limit.
    EXPECT_NE(text.find(" proposedBandwidthLimit=\"0\" "), std::string::npos);
    // The list element has to be there even with nothing in it, because the reader fails when
    // fileInformations is missing.
    EXPECT_NE(text.find("<fileInformations/>"), std::string::npos);
    const auto read = ReadRequestText(text, &ReadUploadRequest);
    EXPECT_EQ(read->transferName, "DornavellCopyTransfer");
    EXPECT_EQ(read->sourceLabel, "");
    EXPECT_EQ(read->destinationLabel, "");
    EXPECT_FALSE(read->proposedBandwidthLimit);
    EXPECT_TRUE(read->fileInformations.empty());
}

TEST(UnsetFields, UploadAnswerWithoutResumeOrLimit)
{
    auto response = UploadResponseSample();
    response.resumeDataList.clear();
    response.negotiatedBandwidthLimit = boost::none;
    const std::string text = WriteUploadResponse(response);

    // The answer leaves the attribute out where the request writes 0. The reader takes both forms
    // as no limit; UploadAnswerIgnoresThePortAndReadsZeroAsNoLimit covers the 0.
    EXPECT_EQ(text.find("negotiatedBandwidthLimit"), std::string::npos);
    const auto read = ReadResponseText(text, &ReadUploadResponse);
    EXPECT_TRUE(read->resumeDataList.empty());
    EXPECT_FALSE(read->negotiatedBandwidthLimit);
}

TEST(UnsetFields, DownloadStartWithTheClientsEmptyLabelsAndName)
{
    auto request = DownloadPart2RequestSample();
    request.transferName.clear();
    request.sourceLabel.clear();
    request.destinationLabel.clear();
    request.proposedBandwidthLimit = boost::none;
    request.resumeDataList.clear();
    const std::string text = WriteDownloadPart2Request(request);

    // A download start follows the upload's rules: an empty name comes back as the default, empty
    // labels stay empty, and the empty resume list must still be written because the reader
    // requires its element.
    const auto read = ReadRequestText(text, &ReadDownloadPart2Request);
    EXPECT_EQ(read->transferName, "DornavellCopyTransfer");
    EXPECT_EQ(read->sourceLabel, "");
    EXPECT_EQ(read->destinationLabel, "");
    EXPECT_FALSE(read->proposedBandwidthLimit);
    EXPECT_TRUE(read->resumeDataList.empty());

    auto response = DownloadPart2ResponseSample();
    response.negotiatedBandwidthLimit = boost::none;
    EXPECT_FALSE(ReadResponseText(WriteDownloadPart2Response(response), &ReadDownloadPart2Response)
                     ->negotiatedBandwidthLimit);
}

TEST(UnsetFields, DownloadReportWithAnEmptyNameKeepsThePlainAttribute)
{
    auto request = DownloadPart3RequestSample();
    request.transferName.clear();
    request.transferState = 3;
    request.faultString.clear();
    const std::string text = WriteDownloadPart3Request(request);

    // This message has two places for the name, a transferName element and a transferName
    // attribute. With an empty name the element is left out but the attribute is still written, as
    // the last one before the tag closes.
    EXPECT_EQ(text.find("<transferName"), std::string::npos);
    EXPECT_NE(text.find(" faultString=\"\" transferName=\"\"/>"), std::string::npos);
    const auto read = ReadRequestText(text, &ReadDownloadPart3Request);
    // The empty attribute is not taken as a name, so the reader falls back to the default just as
    // if both places were missing.
    EXPECT_EQ(read->transferName, "DornavellCopyTransfer");
    // faultString is a required attribute, so the writer has to put it in even when there is no
    // fault. Leaving it out when empty would make the read fail.
    EXPECT_EQ(read->faultString, "");
}

TEST(UnsetFields, StatusWithoutTransferQueueOrVersion)
{
    auto response = OverallStatusResponseSample();
    response.overallStatus = IdleStatus();
    const auto read = ReadResponseText(WriteOverallStatusResponse(response), &ReadOverallStatusResponse);

    EXPECT_EQ(read->overallStatus.GetTransferStatus(), nullptr);
    // Checked by itself because the comparison of whole statuses at the end does not look at the
    // mount points version. A stray version would pass that comparison unnoticed.
    EXPECT_FALSE(read->overallStatus.GetMountPointsVersion());
    EXPECT_TRUE(read->overallStatus.GetPendingJobsSnapshots().empty());
    EXPECT_EQ(read->overallStatus, IdleStatus());
}

TEST(UnsetFields, MountPointStatusWithoutVersion)
{
    auto response = GetMountPointStatusResponseSample();
    response.mountPointsVersion = boost::none;
    response.diskStatusList.clear();
    const std::string text = WriteGetMountPointStatusResponse(response);

    // The version vanishes from the text, but the emptied disk list must leave its element behind,
    // since the reader fails without diskStatusList. The read below succeeds only if it did.
    EXPECT_EQ(text.find("mountPointsVersion"), std::string::npos);
    const auto read = ReadResponseText(text, &ReadGetMountPointStatusResponse);
    EXPECT_FALSE(read->mountPointsVersion);
    EXPECT_TRUE(read->diskStatusList.empty());
}

TEST(UnsetFields, ConnectionPreferencesWithoutAChannelType)
{
    const auto answer = ReadResponseText(WriteGetAdvancedInformationResponse(
                                             HeaderOnlySample<GetAdvancedInformationResponse>()),
                                         &ReadGetAdvancedInformationResponse);
    EXPECT_FALSE(answer->advancedInformation.GetPreferredChannelType());

    const std::string text = WriteSetAdvancedInformationRequest(HeaderOnlySample<SetAdvancedInformationRequest>());
    // Without a channel type the element has no attributes, yet it is written, because the reader
    // requires a connectionConfiguration child. Absence is expressed inside the element, not by
    // dropping it.
    EXPECT_NE(text.find("<connectionConfiguration/>"), std::string::npos);
    EXPECT_FALSE(ReadRequestText(text, &ReadSetAdvancedInformationRequest)
                     ->connectionConfiguration.GetPreferredChannelType());
}

TEST(UnsetFields, AccountsWithoutReplaceAll)
{
    const std::string text = WriteSetUserAccountDataRequest(HeaderOnlySample<SetUserAccountDataRequest>());

    EXPECT_EQ(text.find("replaceAll"), std::string::npos);
    const auto read = ReadRequestText(text, &ReadSetUserAccountDataRequest);
    // replaceAll is an optional bool, so this checks that it holds no value. An optional holding
    // false would count as true here and fail the test, which keeps "not said" apart from "no".
    EXPECT_FALSE(read->replaceAll);
    EXPECT_TRUE(read->userAccountDatas.empty());

    auto replacing = HeaderOnlySample<SetUserAccountDataRequest>();
    replacing.replaceAll = true;
    // Compared with an optional holding true, because testing the optional itself would also
    // accept one that holds false.
    EXPECT_EQ(ReadRequestText(WriteSetUserAccountDataRequest(replacing), &ReadSetUserAccountDataRequest)->replaceAll,
              boost::optional<bool>(true));
}

TEST(UnsetFields, ReportQueryAsTheClientSendsIt)
{
    // The query is built from two dates alone, which leaves the user name empty and both paging
    // values unset. Start and end are the same moment on purpose: such a range must be written and
    // read without complaint.
    auto request = GetUserReportLogInformationRequestSample();
    request.query = Types::Report::UserReportLogQuery(Pal::Time::LocalDateTime::Parse("2016-05-01T00:00:00"),
                                                      Pal::Time::LocalDateTime::Parse("2016-05-01T00:00:00"));
    const std::string text = WriteGetUserReportLogInformationRequest(request);

    // The user name is written even when empty. The closing tag right behind it shows that no
    // paging attributes follow.
    EXPECT_NE(text.find(" username=\"\"/>"), std::string::npos);
    const auto read = ReadRequestText(text, &ReadGetUserReportLogInformationRequest);
    EXPECT_EQ(read->query.GetUsername(), "");
    EXPECT_FALSE(read->query.GetPositionOfFirstRecord());
    EXPECT_FALSE(read->query.GetMaximumNumberOfRecords());
    EXPECT_EQ(read->query.GetStartDate(), read->query.GetEndDate());
}

TEST(UnsetFields, EmptyAnswersReadAsEmptyLists)
{
    // The three readers below fail when their list element is missing, so each successful read
    // also shows that the writer puts in an empty list element. The total number of records stays
    // unset and does not turn into 0.
    const auto report = ReadResponseText(
        WriteGetUserReportLogInformationResponse(HeaderOnlySample<GetUserReportLogInformationResponse>()),
        &ReadGetUserReportLogInformationResponse);
    EXPECT_TRUE(report->userReportLogInformations.empty());
    EXPECT_FALSE(report->totalNumberOfRecords);

    const auto differences = ReadResponseText(
        WriteResolveFileDifferenceResponse(HeaderOnlySample<ResolveFileDifferenceResponse>()),
        &ReadResolveFileDifferenceResponse);
    EXPECT_TRUE(differences->fileDifferenceDataList.empty());

    const auto shares = ReadResponseText(WriteGetMountPointsResponse(HeaderOnlySample<GetMountPointsResponse>()),
                                         &ReadGetMountPointsResponse);
    EXPECT_TRUE(shares->mountPoints.empty());
    EXPECT_TRUE(shares->mountPointNames.empty());
}

TEST(UnsetFields, WriterRefusesAnEmptyIdentifierAndGivesNoText)
{
    // The identifier is checked while writing, so a message without one fails at the sender and
    // does not reach a peer. The expected text names the field at fault.
    EXPECT_EQ(TestSupport::FailureOf([] { WriteCancelTransferRequest(HeaderOnlySample<CancelTransferRequest>()); }),
              "transferID cannot be empty");
    auto header = HeaderOnlySample<CloseControllerRequest>();
    // A default-constructed Guid counts as empty. Replacing the header's messageID with one shows
    // that the header is checked too, even for a message tested with nothing but its header.
    header.messageID = Pal::Guid();
    EXPECT_EQ(TestSupport::FailureOf([&] { WriteCloseControllerRequest(header); }), "messageID cannot be empty");
}

// Documents of peers that leave items out.

TEST(MissingItems, UploadRequestTakesTheDefaults)
{
    // The document holds just what the upload reader requires: the channel type, the mount point
    // and the file list. The values below therefore come from the reader's defaults, apart from
    // the mount point.
    const auto read = ReadRequestText(
        InRequest("<upload channelType=\"0\">" + Mount + "<fileInformations/></upload>"), &ReadUploadRequest);

    EXPECT_EQ(read->transferName, "DornavellCopyTransfer");
    // A label that is missing gets a default, unlike one that is present and empty, which stays
    // empty.
    EXPECT_EQ(read->sourceLabel, "___source");
    EXPECT_EQ(read->destinationLabel, "___destination");
    EXPECT_EQ(read->mountPoint, "Media");
    EXPECT_FALSE(read->proposedBandwidthLimit);
    EXPECT_FALSE(read->isRecursive);
    // 33554432 is 32 * 1024 * 1024, the buffer size used when the peer names none.
    EXPECT_EQ(read->socketBufferSize, 33554432);
    EXPECT_FALSE(read->isSimulated);
    // The header has defaults as well: with no protocolVersion the peer is taken to speak version
    // 1, and a missing messageID is left unset and does not fail the read.
    EXPECT_EQ(read->protocolVersion, 1);
    EXPECT_FALSE(read->messageID);
}

TEST(MissingItems, DownloadStartTakesTheDefaults)
{
    // The limit is given as 0 here, while the upload above leaves it out; both must read as no
    // limit. Channel type 1 is read as Udp.
    const auto read = ReadRequestText(
        InRequest("<downloadPart2 channelType=\"1\" proposedBandwidthLimit=\"0\">" + Mount +
                  "<resumeDataList/></downloadPart2>"),
        &ReadDownloadPart2Request);

    EXPECT_EQ(read->transferName, "DornavellCopyTransfer");
    EXPECT_EQ(read->sourceLabel, "___source");
    EXPECT_EQ(read->destinationLabel, "___destination");
    EXPECT_EQ(read->channelType, Types::IO::ChannelType::Udp);
    EXPECT_FALSE(read->proposedBandwidthLimit);
    EXPECT_EQ(read->socketBufferSize, 33554432);
    EXPECT_FALSE(read->isSimulated);
}

TEST(MissingItems, DownloadReportWithSecondsOnly)
{
    const auto read = ReadRequestText(
        InRequest("<downloadPart3 transferID=\"11111111-2222-3333-4444-555555555555\" transferState=\"3\" "
                  "startTimeInUtcSeconds=\"1462357230\" faultString=\"\"/>"),
        &ReadDownloadPart3Request);

    // 1462357230 seconds after the epoch is 10:20:30 on 4 May 2016 in UTC. The document carries no
    // offset, so the time must come back with offset 0, and the counters it does not mention read
    // as 0.
    EXPECT_EQ(read->startTime, Time("2016-05-04T10:20:30+00:00"));
    EXPECT_EQ(read->startTime.GetOffsetMinutes(), 0);
    EXPECT_EQ(read->numberOfFilesDownloaded, 0);
    EXPECT_EQ(read->bytesToOrFromDisk, 0);
    EXPECT_EQ(read->duration, 0);
    EXPECT_EQ(read->transferName, "DornavellCopyTransfer");
}

TEST(MissingItems, ListingTakesFilesAndFoldersOfTheShare)
{
    const auto read = ReadRequestText(InRequest("<listFileOrDirectory relativePath=\"\">" + Mount +
                                                "</listFileOrDirectory>"),
                                      &ReadListFileOrDirectoryRequest);

    // An empty relativePath is valid, but the attribute itself must be there; a listing without it
    // is refused in the table of required items.
    EXPECT_EQ(read->relativePath, "");
    EXPECT_FALSE(read->includeParentDirectoryInResult);
    EXPECT_EQ(read->fileFolderTypes, 3);
    EXPECT_FALSE(read->actualFileSystem);
}

TEST(MissingItems, AuthenticationOfAnOldPeer)
{
    // The user name is the one item this reader insists on. A missing version gives an empty text
    // and an unset parsed version, and a missing client type falls back to AccountImport.
    const auto read = ReadRequestText(InRequest("<authentication username=\"bob\"/>"), &ReadAuthenticationRequest);

    EXPECT_EQ(read->username, "bob");
    EXPECT_EQ(read->softwareVersionText, "");
    EXPECT_FALSE(read->softwareVersion);
    EXPECT_EQ(read->cleartextPassword, "");
    EXPECT_EQ(read->clientType, Types::Configuration::ClientType::AccountImport);
    EXPECT_FALSE(read->connectionID);

    // The answer holds the required items and no more. Its isAdministrator must be sent, whereas
    // the two flags checked after it read as false when missing, and a missing port reads as unset
    // just like port 0.
    const auto answer = ReadResponseText(
        InResponse("<authentication veltraneID=\"01234567-89ab-cdef-0123-456789abcdef\" "
                   "sessionID=\"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee\" isAdministrator=\"true\" "
                   "operatingSystemType=\"2\"><mountPoints/><softwareVersion version=\"6.5.1\"/>"
                   "<upLoadDownloadLimits/></authentication>"),
        &ReadAuthenticationResponse);
    EXPECT_TRUE(answer->isAdministrator);
    EXPECT_FALSE(answer->isReadOnly);
    EXPECT_FALSE(answer->downloadsRequireConfirmation);
    EXPECT_FALSE(answer->udpPort);
    EXPECT_EQ(answer->softwareVersionText, "6.5.1");
    EXPECT_TRUE(answer->mountPointNames.empty());
}

TEST(MissingItems, ListsThatMayBeLeftOut)
{
    // These lists differ from those in the table of required items: here a peer may drop the whole
    // element and the reader gives an empty list.
    EXPECT_TRUE(ReadRequestText(InRequest("<overallStatus protocolVersion=\"2\"/>"), &ReadOverallStatusRequest)
                    ->pendingJobsSnapshots.empty());
    EXPECT_TRUE(ReadResponseText(InResponse("<getUserAccountData/>"), &ReadGetUserAccountDataResponse)
                    ->userAccountDatas.empty());
    EXPECT_TRUE(ReadRequestText(InRequest("<setUserAccountData/>"), &ReadSetUserAccountDataRequest)
                    ->userAccountDatas.empty());
    EXPECT_FALSE(ReadRequestText(InRequest("<getMountPoints/>"), &ReadGetMountPointsRequest)->actualFileSystem);
    // The two dates are required for a report query, but the user name is not and reads as empty.
    EXPECT_EQ(ReadRequestText(InRequest("<getUserReportLogInformation startDate=\"2016-05-01T00:00:00\" "
                                        "endDate=\"2016-05-02T00:00:00\"/>"),
                              &ReadGetUserReportLogInformationRequest)
                  ->query.GetUsername(),
              "");
}

TEST(MissingItems, UploadAnswerIgnoresThePortAndReadsZeroAsNoLimit)
{
    // The port is not a number, yet the read succeeds, so the reader must not start to parse
    // udpAllocatedPort. A limit of 0 comes back unset, not as a limit of zero.
    const auto read = ReadResponseText(
        InResponse("<upload transferID=\"11111111-2222-3333-4444-555555555555\" negotiatedBandwidthLimit=\"0\" "
                   "udpAllocatedPort=\"nonsense\"><resumeDataList/></upload>"),
        &ReadUploadResponse);

    EXPECT_FALSE(read->negotiatedBandwidthLimit);
}

// Every item a message cannot do without, taken out of its sample document.
struct RequiredItem {
    // Must equal the name of a case in AllMessageCases, since the test finds the document and the
    // reader by it.
    const char* message;
    // Tells whether the item is a child element or an attribute of the message element, which need
    // different calls to remove.
    bool isChild;
    const char* item;
    // The exact text of the failure, compared as a whole, so rewording a reader's message means
    // changing its rows here.
    const char* failure;
};

// Lets the test framework print a failing parameter as, for example, "UploadRequest without
// mountPoint" and not as raw bytes. It has to stay in the namespace of RequiredItem to be found.
std::ostream& operator<<(std::ostream& stream, const RequiredItem& item)
{
    return stream << item.message << " without " << item.item;
}

class EveryRequiredItem : public ::testing::TestWithParam<RequiredItem> {};

// Parses the sample document of the named message, removes one item from the parsed tree and runs
// the message's reader on what is left. Since the sample is complete, the removed item is the sole
// reason for a failure.
TEST_P(EveryRequiredItem, FailsTheReadWhenMissing)
{
    const RequiredItem& item = GetParam();
    MessageCase messageCase;
    // AllMessageCases returns a fresh vector that is gone after the loop, so the matching case is
    // copied out.
    for (auto& candidate : AllMessageCases())
        if (candidate.name == item.message)
            messageCase = candidate;
    // Stops the test when a row names an unknown message. messageCase would then still be
    // default-constructed, with a null golden and an empty readHeader, neither of which may be
    // used below.
    ASSERT_EQ(messageCase.name, item.message);
    const ReceivedMessage received(messageCase.golden, messageCase.isRequest);
    auto* element = received.Element();
    // The item is looked up directly on the message element, not deeper. It must exist in the
    // sample: DeleteChild needs a real node, and removing an unknown attribute does nothing, so
    // the read would not fail as expected.
    if (item.isChild)
        element->DeleteChild(element->FirstChildElement(item.item));
    else
        element->DeleteAttribute(item.item);

    EXPECT_EQ(TestSupport::FailureOf([&] { messageCase.readHeader(element); }), item.failure);
}

// Names for the isChild values, so that the rows of the table read as words.
constexpr bool Child = true;
constexpr bool Attribute = false;
// The readers give this same text for any missing Guid in the table and do not say which one. The
// rows stay clear because the test removes a single item at a time.
const char* const NoGuid = "Null pointer: Attribute present in XML.";
const char* const NoFileList = "File information list missing from response";

// The texts are copied to the letter, including the two spaces in the one for a missing
// resumeDataList. A message has one row for each item tested, and a newly required item needs a
// row of its own. A pair of message and item may appear once, because the test names are made from
// it.
const RequiredItem RequiredItems[] = {
    {"AuthenticationRequest", Attribute, "username", "No username"},
    {"AuthenticationResponse", Attribute, "veltraneID", NoGuid},
    {"AuthenticationResponse", Attribute, "sessionID", NoGuid},
    {"AuthenticationResponse", Child, "mountPoints", "Null pointer: mountPoints"},
    {"AuthenticationResponse", Child, "softwareVersion", "Null pointer: SoftwareVersionTag missing from response"},
    {"AuthenticationResponse", Child, "upLoadDownloadLimits", "UploadDownloadLimits missing from response"},
    {"AuthenticationResponse", Attribute, "isAdministrator", "Boolean attribute missing: isAdministrator"},
    {"AuthenticationResponse", Attribute, "operatingSystemType", "Int32 attribute missing: operatingSystemType"},
    {"VerifySessionRequest", Attribute, "sessionID", NoGuid},
    {"VerifySessionResponse", Attribute, "connectionCookie", "String attribute missing: connectionCookie"},
    {"CancelTransferRequest", Attribute, "transferID", NoGuid},
    {"UploadRequest", Child, "mountPoint", "Null pointer: mountPoint"},
    {"UploadRequest", Child, "fileInformations", NoFileList},
    {"UploadRequest", Attribute, "channelType", "Int32 attribute missing: channelType"},
    {"UploadResponse", Attribute, "transferID", NoGuid},
    {"UploadResponse", Child, "resumeDataList", "File information list  missing from response"},
    {"DownloadPart1Request", Child, "mountPoint", "Null pointer: mountPoint"},
    {"DownloadPart1Request", Child, "fileInformations", "Paths missing from response"},
    {"DownloadPart1Response", Child, "fileInformations", NoFileList},
    {"DownloadPart2Request", Child, "mountPoint", "Null pointer: mountPoint"},
    {"DownloadPart2Request", Child, "resumeDataList", "File information list  missing from response"},
    {"DownloadPart2Request", Attribute, "channelType", "Int32 attribute missing: channelType"},
    {"DownloadPart2Response", Attribute, "transferID", NoGuid},
    {"DownloadPart3Request", Attribute, "transferID", NoGuid},
    {"DownloadPart3Request", Attribute, "transferState", "Int32 attribute missing: transferState"},
    {"DownloadPart3Request", Attribute, "faultString", "String attribute missing: faultString"},
    {"OverallStatusResponse", Child, "overallStatus", "Overall status is missing from response."},
    {"GetOverallStatusOfAllSessionsResponse", Child, "overallStatusOfAllSessions",
     "overallStatusOfAllSessions tag is missing in response received."},
    {"SetClientUploadTransferOverallStatusRequest", Child, "overallStatus",
     "Overall status is missing from response."},
    {"GetMountPointStatusResponse", Child, "diskStatusList", "Null pointer: diskStatusList"},
    {"GetMountPointsResponse", Child, "mountPoints", "Null pointer: mountPoints"},
    {"GetMountPointInformationResponse", Child, "mountPointInformations", "Null pointer: mountPointInformations"},
    {"SetMountPointInformationRequest", Child, "mountPointInformations", "Null pointer: mountPointInformations"},
    {"SetMountPointInformationResponse", Attribute, "dataVersion", "Int32 attribute missing: dataVersion"},
    {"SetMountPointInformationResponse", Child, "mountPoints", "Null pointer: mountPoints"},
    {"GetAdvancedInformationResponse", Child, "advancedInformation", "Null pointer: advancedInformation"},
    {"SetAdvancedInformationRequest", Child, "connectionConfiguration", "Null pointer: connectionConfiguration"},
    {"SetUserAccountDataResponse", Attribute, "dataVersion", "Int32 attribute missing: dataVersion"},
    {"SetUserAccountDataResponse", Child, "mountPoints", "Null pointer: mountPoints"},
    {"CreateDirectoryRequest", Child, "mountPoint", "Null pointer: mountPoint"},
    {"CreateDirectoryRequest", Attribute, "relativePath", "String attribute missing: relativePath"},
    {"CreateDirectoryResponse", Child, "status", "Directory create status element is missing."},
    {"RemoveFilesOrDirectoriesRequest", Child, "mountPoint", "Null pointer: mountPoint"},
    {"RemoveFilesOrDirectoriesRequest", Child, "relativePaths",
     "Null pointer: relativePathsTag missing from response"},
    {"RemoveFilesOrDirectoriesResponse", Child, "status", "Null pointer: status"},
    {"RenameFileOrDirectoryRequest", Child, "mountPoint", "Null pointer: mountPoint"},
    {"RenameFileOrDirectoryRequest", Attribute, "fromRelative", "String attribute missing: fromRelative"},
    {"RenameFileOrDirectoryRequest", Attribute, "toRelative", "String attribute missing: toRelative"},
    {"ListFileOrDirectoryRequest", Child, "mountPoint", "Null pointer: mountPoint"},
    {"ListFileOrDirectoryRequest", Attribute, "relativePath", "String attribute missing: relativePath"},
    {"ListFileOrDirectoryResponse", Child, "fileInformations", NoFileList},
    {"GetCapacityRequest", Child, "mountPoint", "Null pointer: mountPoint"},
    {"GetCapacityResponse", Attribute, "bytesTotal", "Int64 attribute missing: bytesTotal"},
    {"GetCapacityResponse", Attribute, "bytesFree", "Int64 attribute missing: bytesFree"},
    {"ResolveFileDifferenceRequest", Child, "mountPoint", "Null pointer: mountPoint"},
    {"ResolveFileDifferenceRequest", Child, "fileInformations", NoFileList},
    {"ResolveFileDifferenceResponse", Child, "fileDifferenceDataList", NoFileList},
    {"GetUserReportLogInformationRequest", Attribute, "startDate", "String attribute missing: startDate"},
    {"GetUserReportLogInformationRequest", Attribute, "endDate", "String attribute missing: endDate"},
    {"GetUserReportLogInformationResponse", Child, "userReportLogInformations",
     "userReportLogInformations tag is missing in response received."},
    {"GetServerLogInformationResponse", Child, "serverLogInformations",
     "serverLogInformations tag is missing in response received."},
};

INSTANTIATE_TEST_SUITE_P(AllMessages, EveryRequiredItem, ::testing::ValuesIn(RequiredItems),
                         [](const ::testing::TestParamInfo<RequiredItem>& info) {
                             // Gives names such as UploadRequest_mountPoint. The framework wants
                             // them unique and made of letters, digits and underscores, which the
                             // item names must respect. Starting with a std::string makes the plus
                             // signs join text, as two char pointers cannot be added.
                             return std::string(info.param.message) + "_" + info.param.item;
                         });

// Values a peer must not send.

TEST(ReceivedValues, RefusesANegativeFileSize)
{
    // The channel type, the mount point and the list are in place, so the size of -1 is what the
    // reader trips over. The failure must name both the size and the file.
    const std::string text = InRequest("<upload channelType=\"0\">" + Mount +
                                       "<fileInformations><fileData name=\"a.txt\" size=\"-1\" "
                                       "lastModifiedTime=\"0\"/></fileInformations></upload>");

    EXPECT_EQ(TestSupport::FailureOf([&] { ReadRequestText(text, &ReadUploadRequest); }),
              "Invalid file size -1 for 'a.txt', cannot be negative.");
}

TEST(ReceivedValues, RefusesNegativeResumeOffsetsBothWays)
{
    const std::string answer = InResponse("<upload transferID=\"11111111-2222-3333-4444-555555555555\">"
                                          "<resumeDataList><resumeData index=\"0\" resumeOffset=\"-4096\"/>"
                                          "</resumeDataList></upload>");
    const std::string start = InRequest("<downloadPart2 channelType=\"0\">" + Mount +
                                        "<resumeDataList><resumeData index=\"0\" resumeOffset=\"-1\"/>"
                                        "</resumeDataList></downloadPart2>");

    // Looks just for the offending offset in the failure, -4096 in the answer and -1 in the start,
    // and leaves the wording open. Both directions are covered, as the client reads offsets in an
    // upload answer and the server in a download start.
    EXPECT_NE(TestSupport::FailureOf([&] { ReadResponseText(answer, &ReadUploadResponse); }).find("-4096"),
              std::string::npos);
    EXPECT_NE(TestSupport::FailureOf([&] { ReadRequestText(start, &ReadDownloadPart2Request); }).find("-1"),
              std::string::npos);
}

TEST(ReceivedValues, RefusesNegativeDiskSpace)
{
    const std::string text = InResponse("<getMountPointStatus><diskStatusList><diskStatus name=\"Media\" "
                                        "totalDiskSpace=\"-5\" freeDiskSpace=\"0\"/></diskStatusList>"
                                        "</getMountPointStatus>");

    // Asks only that the read fails, whatever the text says. The negative total is the value under
    // test; the free space of 0 is not negative.
    EXPECT_NE(TestSupport::FailureOf([&] { ReadResponseText(text, &ReadGetMountPointStatusResponse); }),
              "<no failure>");
}

TEST(ReceivedValues, RefusesAZeroBandwidthLimitForARunningTransfer)
{
    // Zero means no limit in an upload or a download start, but not in this request, where no
    // limit is said by leaving the attribute out.
    const std::string text = InRequest("<setDynamicBandwidth bandwidthLimit=\"0\"/>");

    // Searching backwards from position 0 can match at the very start or not at all, so this is a
    // test for the beginning of the text. What the failure adds after it, such as the value, is
    // not pinned.
    EXPECT_EQ(TestSupport::FailureOf([&] { ReadRequestText(text, &ReadSetDynamicBandwidthRequest); })
                  .rfind("Bandwidth values should not be less than or equal to zero", 0),
              0u);
}

} // namespace
