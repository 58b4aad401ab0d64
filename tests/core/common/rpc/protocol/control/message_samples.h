/*
 * Builds control messages with fixed contents, so that tests can write them, read them back and
 * compare them with golden documents. Small helpers turn literals into domain types, shared
 * builders such as Files(), Status() and Accounts() make the nested parts, and the Sample
 * functions put these together, either through a message's full constructor or by filling a
 * default message that WithHeader has stamped. Each call builds a new value from constants,
 * without clock or random input, so two calls give equal results and a caller may change its copy.
 * Other tests repeat some of these literals, so a change here has to be carried over to them and
 * to the golden documents.
 */
#pragma once

// One structure per message and direction with every field set to a value
// that shows on the wire (message_fields.h has the lists that tests compare).
#include "core/common/rpc/protocol/control/control_messages.h"
#include "core/common/rpc/version.h"

#include <boost/optional.hpp>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Samples {

using namespace Veltrane::Core;
using namespace Veltrane::Core::Common::Rpc::Protocol::Control;
using Veltrane::Core::Common::Rpc::MajorMinorVersion;

// The ID texts differ from one another, so an ID read from the wrong attribute shows up in a
// comparison. Being inline, they have one definition even when several test sources include this
// header.
inline const char* const MessageIDText = "6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0";
inline const char* const SessionIDText = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
inline const char* const TransferIDText = "11111111-2222-3333-4444-555555555555";
// Serves both as the server application ID and as the first ID of Job(), so a change moves both.
inline const char* const VeltraneIDText = "01234567-89ab-cdef-0123-456789abcdef";
// The secrets test searches trace lines for this whole text and for its first group, fedcba98,
// which it also spells out itself. The two have to stay in step.
inline const char* const ConnectionIDText = "fedcba98-7654-3210-fedc-ba9876543210";
inline const char* const ClientApplicationIDText = "0a0b0c0d-0e0f-1011-1213-141516171819";
// Also the session ID in IdleStatus(), which keeps that session apart from the one in Status().
inline const char* const JobClientIDText = "99999999-8888-7777-6666-555555555555";

// Takes the message by value, stamps the copy and returns it, so a temporary can be passed
// straight in. It works for a type with assignable messageID and softwareVersion members; the
// other fields stay as the caller or the default constructor left them.
template <typename Message>
Message WithHeader(Message message)
{
    // The samples that call a full constructor pass this same ID and version 7.7 themselves, so a
    // change here has to be repeated there.
    message.messageID = Pal::Guid::Parse(MessageIDText);
    message.softwareVersion = MajorMinorVersion(7, 7);
    return message;
}

// Takes bits per second, so Bits(30000000) is 30 Mbit/s. The receive rate in Status() has a
// separate type that counts bytes.
inline Types::Network::BandwidthBitsPerSecond Bits(std::int64_t value)
{
    return Types::Network::BandwidthBitsPerSecond(value);
}

// The text has to end in an offset, as in 2016-05-04T12:20:30+02:00, which is 10:20:30 in UTC.
// Most samples use an offset other than zero, so that one which gets lost or is converted to UTC
// can be noticed.
inline Pal::Time::DateTimeOffset Time(const char* text)
{
    return Pal::Time::DateTimeOffset::ParseWithOffset(text);
}

// A file and its folder, as an upload or a listing carries them.
inline std::vector<Types::IO::RelativeFileInformation> Files()
{
    // The leading 0 makes the modes octal: 0644 is 420 and 0755 is 493 in decimal. The folder
    // follows the file it contains and has size 0, and only the last argument marks it as a
    // folder. The space in the file name tests the encoding of paths.
    return {
        Types::IO::RelativeFileInformation("photos/a b.jpg", 1234567, 0644,
                                           Pal::Time::UtcDateTime::Parse("2016-05-04T10:20:30"), false),
        Types::IO::RelativeFileInformation("photos", 0, 0755, Pal::Time::UtcDateTime::Parse("2016-05-01T08:00:00"),
                                           true),
    };
}

// The first values 1 and 3 leave a gap, so they cannot be confused with the positions 0 and 1 in
// the list. The 0 in the second entry covers a value that a writer might take for unset.
inline std::vector<Types::IO::ResumeData> ResumeList()
{
    return {Types::IO::ResumeData(1, 8192), Types::IO::ResumeData(3, 0)};
}

// Used inside Status() and also directly in the two requests that carry pending jobs. Tests
// compare a list that was read with a fresh Job(), which works because each call gives an equal
// value.
inline Types::Job::PendingJobSnapshot Job()
{
    return Types::Job::PendingJobSnapshot(Pal::Guid::Parse(VeltraneIDText), Pal::Guid::Parse(JobClientIDText), 3,
                                          Types::IO::ChannelType::Udp, 0, Bits(30000000), true,
                                          Time("2016-05-04T12:20:30+02:00"), "Watch folder", "Local", "Remote",
                                          "Desk Top", "My Projects");
}

// The status of a session with a running upload and one queued job.
inline Common::Channel::OverallStatus Status()
{
    // The record lives on the heap because the status takes it over through a unique_ptr; it has
    // to be filled before the move below, which leaves this pointer null.
    auto transfer = std::make_unique<Common::Channel::TransferStatusRecord>();
    transfer->transferID = Types::Identifiers::TransferID(Pal::Guid::Parse(TransferIDText));
    transfer->mountPoint = "My Projects";
    transfer->transferName = "Holiday Photos";
    transfer->sourceLabel = "Local";
    transfer->destinationLabel = "Remote";
    transfer->elapsedTime = 61000;
    transfer->startTime = Time("2016-05-04T12:20:30+02:00");
    // Less than half of the 1234567 total, so the transfer is still under way and swapped byte
    // counts would show. The version test repeats this number, the transfer name and the state as
    // literals.
    transfer->bytesTransferred = 524288;
    transfer->transferState = 1;
    transfer->totalBytes = 1234567;
    // The half shows whether decimals survive the trip through text. It is exact in binary, so an
    // exact comparison can succeed.
    transfer->receiveBandwidth = Types::Network::BandwidthBytesPerSecond(1048576.5);
    transfer->networkDirection = 1;
    transfer->dataTransferDirection = 0u;
    // The user name holds a space, a plus and a percent sign, which come back changed if they are
    // encoded once too little or decoded once too often. The 7 is the mount points version that
    // the version test expects as a literal.
    return Common::Channel::OverallStatus(
        Types::Identifiers::SessionID(Pal::Guid::Parse(SessionIDText)), Time("2016-05-04T12:00:00+02:00"),
        "John Smith+1%", Types::Identifiers::ServerApplicationID(Pal::Guid::Parse(VeltraneIDText)),
        "10.0.0.2:30303", "10.0.0.5:51234", {Common::Channel::DiskStatus{"My Projects", 2000000000, 500000000}}, 7,
        std::move(transfer), {Job()});
}

// A session without a transfer, queue or version.
inline Common::Channel::OverallStatus IdleStatus()
{
    // Covers the absent forms: an empty disk list, boost::none for the version, a null transfer
    // and no jobs. A reader of this status has to check GetTransferStatus() before using it.
    return Common::Channel::OverallStatus(
        Types::Identifiers::SessionID(Pal::Guid::Parse(JobClientIDText)), Time("2016-05-04T09:00:00+00:00"), "bob",
        Types::Identifiers::ServerApplicationID(Pal::Guid::Parse(VeltraneIDText)), "10.0.0.2:30303",
        "10.0.0.9:40000", {}, boost::none, nullptr, {});
}

// Both the answer that reports mount points and the request that sets them carry this list, so the
// two directions are tested with the same nested elements. The entries differ in flag and kind.
inline std::vector<Types::IO::MountPointInformation> Shares()
{
    return {Types::IO::MountPointInformation("My Projects", "/srv/projects", true, "local"),
            Types::IO::MountPointInformation("Media", "/srv/media", false, "nfs")};
}

// The first account has both limits, a mount point and a digest; the second has default limits and
// two empty strings, so the forms with and without values stand side by side in one list.
inline std::vector<Common::User::UserAccountData> Accounts()
{
    // After $S$ the run 0123456789ABCDEF stands four times. The secrets test looks for that run in
    // a failure text, so a digest of another pattern would need another search text there.
    return {Common::User::UserAccountData(
                "alice", Time("2030-01-02T04:04:05+01:00"), false, true, false,
                Types::Network::UploadDownloadLimits(Bits(10000000), Bits(20000000)), "My Projects",
                "$S$0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF"),
            Common::User::UserAccountData("bob", Time("2031-06-30T00:00:00+00:00"), false, false, true,
                                          Types::Network::UploadDownloadLimits(), "", "")};
}

// Pairs a record that has values throughout with one from the four-argument constructor, which has
// no start time, duration or items.
inline std::vector<Types::Report::UserReportLogRecord> ReportRecords()
{
    std::vector<Types::Report::UserReportLogItem> items;
    items.emplace_back("photos/a b.jpg", 0, 1234567, 1u);
    std::vector<Types::Report::UserReportLogRecord> records;
    // The figures agree with each other: from 12:20:30 to 12:21:31 is 61 seconds, and the total
    // equals the size of the single item. The items are moved in, so the local vector must not be
    // used afterwards.
    records.emplace_back(Time("2016-05-04T12:21:31+02:00"), "10.0.0.5", "alice", 3, "Holiday Photos",
                         Time("2016-05-04T12:20:30+02:00"), 61, 1234567, "photos", "archive/photos", "Done 100%",
                         std::move(items));
    records.emplace_back(Time("2016-05-04T12:30:00+02:00"), "10.0.0.5", "alice", 1);
    return records;
}

// Requests and responses, session messages first.

inline AuthenticationRequest AuthenticationRequestSample()
{
    // The password has an ampersand, which XML must escape, and a space. The secrets test searches
    // the trace for w0rd, the part after the space, because percent-encoding leaves it unchanged;
    // a new password needs such a part too.
    return AuthenticationRequest(Pal::Guid::Parse(MessageIDText), MajorMinorVersion(7, 7), "John Smith+1%",
                                 "p&ss w0rd", "7.7.0", Types::Configuration::ClientType::TransferClient,
                                 Types::Identifiers::ConnectionID(Pal::Guid::Parse(ConnectionIDText)),
                                 Types::Identifiers::ClientApplicationID(Pal::Guid::Parse(ClientApplicationIDText)));
}

inline AuthenticationResponse AuthenticationResponseSample()
{
    // One limit is 50 Mbit/s and the other is boost::none, so a present and a missing limit are
    // covered together. The flags run true, false, true, which shows a swap of neighbours.
    return AuthenticationResponse(
        Pal::Guid::Parse(MessageIDText), MajorMinorVersion(7, 7),
        Types::Identifiers::ServerApplicationID(Pal::Guid::Parse(VeltraneIDText)),
        Types::Identifiers::SessionID(Pal::Guid::Parse(SessionIDText)),
        Types::Identifiers::ConnectionID(Pal::Guid::Parse(ConnectionIDText)), {"Media", "My Projects"}, "7.7.0",
        Types::Network::UploadDownloadLimits(Bits(50000000), boost::none), 1, 5001, true, false, true,
        Types::IO::ChannelType::Udp);
}

// Carries the session ID that AuthenticationResponseSample() hands out, as a client would after
// logging in.
inline VerifySessionRequest VerifySessionRequestSample()
{
    auto request = WithHeader(VerifySessionRequest());
    request.sessionID = Types::Identifiers::SessionID(Pal::Guid::Parse(SessionIDText));
    return request;
}

inline VerifySessionResponse VerifySessionResponseSample()
{
    auto response = WithHeader(VerifySessionResponse());
    response.connectionCookie = "cookie-0042";
    return response;
}

inline SetDynamicBandwidthRequest SetDynamicBandwidthRequestSample()
{
    auto request = WithHeader(SetDynamicBandwidthRequest());
    request.bandwidthLimit = Bits(20000000);
    return request;
}

// Names the transfer that the upload and download answers hand out, which is also the one running
// in Status().
inline CancelTransferRequest CancelTransferRequestSample()
{
    auto request = WithHeader(CancelTransferRequest());
    request.transferID = Types::Identifiers::TransferID(Pal::Guid::Parse(TransferIDText));
    return request;
}

// Asks for 30 Mbit/s, while UploadResponseSample() grants 20, so a limit copied from the request
// cannot pass for the negotiated one. The flags on either side of 65536 differ, which shows a
// swap.
inline UploadRequest UploadRequestSample()
{
    return UploadRequest(Pal::Guid::Parse(MessageIDText), MajorMinorVersion(7, 7), "Holiday Photos", "Local",
                         "Remote", "My Projects", Files(), Types::IO::ChannelType::Udp, Bits(30000000), true, 65536,
                         false);
}

inline UploadResponse UploadResponseSample()
{
    auto response = WithHeader(UploadResponse());
    response.transferID = Types::Identifiers::TransferID(Pal::Guid::Parse(TransferIDText));
    response.resumeDataList = ResumeList();
    response.negotiatedBandwidthLimit = Bits(20000000);
    return response;
}

// Starts a download in three parts: this request names the paths and its answer lists Files(),
// part 2 sends the resume data and gets a transfer ID, and part 3 reports the outcome under that
// ID.
inline DownloadPart1Request DownloadPart1RequestSample()
{
    auto request = WithHeader(DownloadPart1Request());
    request.mountPoint = "My Projects";
    request.paths = {"photos/a b.jpg", "docs"};
    request.isRecursive = true;
    return request;
}

inline DownloadPart1Response DownloadPart1ResponseSample()
{
    auto response = WithHeader(DownloadPart1Response());
    response.fileInformations = Files();
    return response;
}

// The remote label comes before the local one, the reverse of the upload, and the channel is Tcp
// where the upload has Udp, so the two samples cover both directions and both channel types.
inline DownloadPart2Request DownloadPart2RequestSample()
{
    return DownloadPart2Request(Pal::Guid::Parse(MessageIDText), MajorMinorVersion(7, 7), "Remote side", "Local side",
                                "Holiday Photos", "My Projects", ResumeList(), Types::IO::ChannelType::Tcp,
                                Bits(30000000), 65536, true);
}

inline DownloadPart2Response DownloadPart2ResponseSample()
{
    auto response = WithHeader(DownloadPart2Response());
    response.transferID = Types::Identifiers::TransferID(Pal::Guid::Parse(TransferIDText));
    response.negotiatedBandwidthLimit = Bits(20000000);
    return response;
}

// The fault string reads Disk "full" & <more>, which brings together the quote, ampersand and
// angle brackets that XML has to escape in an attribute.
inline DownloadPart3Request DownloadPart3RequestSample()
{
    auto request = WithHeader(DownloadPart3Request());
    request.transferID = Types::Identifiers::TransferID(Pal::Guid::Parse(TransferIDText));
    request.transferName = "Holiday Photos";
    request.transferState = 4;
    request.numberOfFilesDownloaded = 2;
    request.bytesToOrFromDisk = 1234567;
    request.startTime = Time("2016-05-04T12:20:30+02:00");
    request.duration = 42;
    request.faultString = "Disk \"full\" & <more>";
    return request;
}

inline OverallStatusRequest OverallStatusRequestSample()
{
    auto request = WithHeader(OverallStatusRequest());
    request.pendingJobsSnapshots = {Job()};
    return request;
}

inline OverallStatusResponse OverallStatusResponseSample()
{
    auto response = WithHeader(OverallStatusResponse());
    response.overallStatus = Status();
    return response;
}

inline GetOverallStatusOfAllSessionsResponse GetOverallStatusOfAllSessionsResponseSample()
{
    auto response = WithHeader(GetOverallStatusOfAllSessionsResponse());
    // The order matters: the version test expects the session with a transfer at index 0 and the
    // idle one at index 1.
    response.overallStatuses = {Status(), IdleStatus()};
    return response;
}

// The job appears twice, once inside the status and once in the message's own list. The version
// test checks both places, so neither list can stand in for the other.
inline SetClientUploadTransferOverallStatusRequest SetClientUploadTransferOverallStatusRequestSample()
{
    auto request = WithHeader(SetClientUploadTransferOverallStatusRequest());
    request.overallStatus = Status();
    request.pendingJobsSnapshots = {Job()};
    return request;
}

inline GetMountPointStatusResponse GetMountPointStatusResponseSample()
{
    auto response = WithHeader(GetMountPointStatusResponse());
    // 4000000000 is above 2147483647, the largest signed 32-bit value, so a reader that parses
    // into 32 signed bits would fail here. The 0 covers the lower end.
    response.diskStatusList = {Common::Channel::DiskStatus{"My Projects", 2000000000, 500000000},
                               Common::Channel::DiskStatus{"Media", 4000000000, 0}};
    response.mountPointsVersion = 7;
    return response;
}

inline GetMountPointsRequest GetMountPointsRequestSample()
{
    auto request = WithHeader(GetMountPointsRequest());
    request.actualFileSystem = true;
    return request;
}

inline GetMountPointsResponse GetMountPointsResponseSample()
{
    return GetMountPointsResponse(Pal::Guid::Parse(MessageIDText), MajorMinorVersion(7, 7),
                                  {Types::IO::MountPointData("My Projects", "projects", "/srv/projects"),
                                   Types::IO::MountPointData("Media", "media", "/srv/media")});
}

inline GetMountPointInformationResponse GetMountPointInformationResponseSample()
{
    auto response = WithHeader(GetMountPointInformationResponse());
    response.mountPointInformations = Shares();
    return response;
}

inline SetMountPointInformationRequest SetMountPointInformationRequestSample()
{
    auto request = WithHeader(SetMountPointInformationRequest());
    request.mountPointInformations = Shares();
    return request;
}

inline SetMountPointInformationResponse SetMountPointInformationResponseSample()
{
    auto response = WithHeader(SetMountPointInformationResponse());
    response.dataVersion = 12;
    // Not in alphabetical order, so a writer or reader that sorted the names would be caught.
    response.mountPointNames = {"My Projects", "Media"};
    return response;
}

inline GetAdvancedInformationResponse GetAdvancedInformationResponseSample()
{
    auto response = WithHeader(GetAdvancedInformationResponse());
    response.advancedInformation = Types::Configuration::AdvancedInformationRecord(Types::IO::ChannelType::Udp);
    return response;
}

// Sends Tcp where GetAdvancedInformationResponseSample() reports Udp, so a fixed channel type
// could not satisfy both.
inline SetAdvancedInformationRequest SetAdvancedInformationRequestSample()
{
    auto request = WithHeader(SetAdvancedInformationRequest());
    request.connectionConfiguration = Types::Configuration::ConnectionConfiguration(Types::IO::ChannelType::Tcp);
    return request;
}

inline GetUserAccountDataResponse GetUserAccountDataResponseSample()
{
    auto response = WithHeader(GetUserAccountDataResponse());
    response.userAccountDatas = Accounts();
    return response;
}

inline SetUserAccountDataRequest SetUserAccountDataRequestSample()
{
    auto request = WithHeader(SetUserAccountDataRequest());
    request.userAccountDatas = Accounts();
    request.replaceAll = false;
    return request;
}

inline SetUserAccountDataResponse SetUserAccountDataResponseSample()
{
    auto response = WithHeader(SetUserAccountDataResponse());
    response.dataVersion = 13;
    // A bare slash, which percent-encoding turns into %2F. The data version 13 differs from the 12
    // in the mount point answer, so the two cannot be mixed up unnoticed.
    response.mountPointNames = {"/"};
    return response;
}

inline CreateDirectoryRequest CreateDirectoryRequestSample()
{
    auto request = WithHeader(CreateDirectoryRequest());
    request.mountPoint = "My Projects";
    request.relativePath = "photos/new folder";
    return request;
}

inline CreateDirectoryResponse CreateDirectoryResponseSample()
{
    auto response = WithHeader(CreateDirectoryResponse());
    response.directoryCreated = true;
    return response;
}

inline RemoveFilesOrDirectoriesRequest RemoveFilesOrDirectoriesRequestSample()
{
    auto request = WithHeader(RemoveFilesOrDirectoriesRequest());
    request.mountPoint = "My Projects";
    request.relativePaths = {"photos/a b.jpg", "old"};
    return request;
}

inline RemoveFilesOrDirectoriesResponse RemoveFilesOrDirectoriesResponseSample()
{
    auto response = WithHeader(RemoveFilesOrDirectoriesResponse());
    response.filesOrDirectoriesRemoved = true;
    return response;
}

// The new name has a plus sign. Decoding it by the rules for form data would turn c+d.jpg into "c
// d.jpg", so it shows which decoding is in use.
inline RenameFileOrDirectoryRequest RenameFileOrDirectoryRequestSample()
{
    auto request = WithHeader(RenameFileOrDirectoryRequest());
    request.mountPoint = "My Projects";
    request.fromRelative = "photos/a b.jpg";
    request.toRelative = "photos/c+d.jpg";
    return request;
}

inline ListFileOrDirectoryRequest ListFileOrDirectoryRequestSample()
{
    auto request = WithHeader(ListFileOrDirectoryRequest());
    request.mountPoint = "My Projects";
    request.relativePath = "photos";
    request.includeParentDirectoryInResult = true;
    request.fileFolderTypes = Types::IO::FileFolderType::Files;
    request.actualFileSystem = true;
    return request;
}

inline ListFileOrDirectoryResponse ListFileOrDirectoryResponseSample()
{
    auto response = WithHeader(ListFileOrDirectoryResponse());
    response.fileInformations = Files();
    // Adds the parent entry that the matching request asks for with
    // includeParentDirectoryInResult. Files() returned a new vector, so the extra entry does not
    // reach the other samples.
    response.fileInformations.emplace_back("photos/..", 0, 0755, Pal::Time::UtcDateTime::Parse("2016-05-01T08:00:00"),
                                           true);
    return response;
}

inline GetCapacityRequest GetCapacityRequestSample()
{
    auto request = WithHeader(GetCapacityRequest());
    request.mountPoint = "My Projects";
    request.actualFileSystem = true;
    return request;
}

inline GetCapacityResponse GetCapacityResponseSample()
{
    auto response = WithHeader(GetCapacityResponse());
    // Both numbers need more than 32 bits, whose unsigned limit is 4294967295.
    response.bytesTotal = 8000000000000;
    response.bytesFree = 123456789012;
    return response;
}

inline ResolveFileDifferenceRequest ResolveFileDifferenceRequestSample()
{
    auto request = WithHeader(ResolveFileDifferenceRequest());
    request.mountPoint = "My Projects";
    request.fileInformations = Files();
    return request;
}

inline ResolveFileDifferenceResponse ResolveFileDifferenceResponseSample()
{
    auto response = WithHeader(ResolveFileDifferenceResponse());
    // Two unequal values, as many as Files() has entries in the request.
    response.fileDifferenceDataList = {0, 2};
    return response;
}

inline GetUserReportLogInformationRequest GetUserReportLogInformationRequestSample()
{
    auto request = WithHeader(GetUserReportLogInformationRequest());
    // The bounds are local times without an offset, unlike those from Time(), and span May 2016 to
    // its last second. 20 and 10 differ so that a swap shows.
    request.query = Types::Report::UserReportLogQuery(Pal::Time::LocalDateTime::Parse("2016-05-01T00:00:00"),
                                                      Pal::Time::LocalDateTime::Parse("2016-05-31T23:59:59"),
                                                      "alice smith", 20, 10);
    return request;
}

inline GetUserReportLogInformationResponse GetUserReportLogInformationResponseSample()
{
    auto response = WithHeader(GetUserReportLogInformationResponse());
    response.userReportLogInformations = ReportRecords();
    // Larger than the two records in the list, so a reader that counted the rows instead of
    // reading the total would give 2 and fail.
    response.totalNumberOfRecords = 42;
    return response;
}

inline GetServerLogInformationResponse GetServerLogInformationResponseSample()
{
    auto response = WithHeader(GetServerLogInformationResponse());
    // The line break, brackets, ampersand and quotes have to come back exactly as they are here.
    response.logPayload = "first line\nsecond <line> & \"quotes\"";
    return response;
}

// A header-only structure of the message's type.
template <typename Message>
Message HeaderOnlySample()
{
    // The type cannot be deduced from an argument, so callers name it, as in
    // HeaderOnlySample<VerifySessionRequest>().
    return WithHeader(Message());
}

} // namespace Samples
