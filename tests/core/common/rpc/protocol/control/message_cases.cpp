/*
 * Builds the table that the parameterized message tests run over, one row for each message and
 * direction. A row joins a sample function, a writer, a reader and the expected document, and the
 * template Case turns them into closures with the message type hidden. That lets tests handle rows
 * of different message types through the single type MessageCase. Nothing is written or read while
 * the table is built; the work happens when a test calls a closure. AllMessageCases makes a fresh
 * table for each caller, so no state passes from one test to another through it.
 */
#include "message_cases.h"

#include "message_goldens.h"
#include "message_fields.h"
#include "message_samples.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Samples {

namespace {

// Makes one row from the functions of a single message type. Message is deduced from sample, write
// and read together, so all three must agree: pairing the sample of one message with the writer of
// another doesn't compile. The name, the direction and the expected document carry no type, so a
// mix-up there shows only when the tests run. A new message type needs a protocolVersion that can
// be set, a Fields function that accepts it and a conversion to MessageHeader, because the
// closures below use all of these.
template <typename Message>
MessageCase Case(std::string name, bool isRequest, const char* golden, Message (*sample)(),
                 std::string (*write)(const Message&), std::unique_ptr<Message> (*read)(const tinyxml2::XMLElement*))
{
    MessageCase result;
    // The name becomes the last part of the test's name in the runner, so it must be unique and
    // hold only letters, digits and underscores. The message table test also counts distinct names
    // for each direction.
    result.name = std::move(name);
    // Tells the tests whether to take the document apart as a request or as a response, and which
    // element to wrap around an exception that replaces the message.
    result.isRequest = isRequest;
    // Compared with the writer's output character by character, so indentation and attribute order
    // are part of what is expected.
    result.golden = golden;
    // Captures by value copy the function pointers, so the closure stays valid after Case has
    // returned. The sample is made anew on each call and not stored in the row.
    result.writeSample = [=] { return write(sample()); };
    // Lets a test try versions that the sample itself doesn't have. With 0 the writer is expected
    // to fail with "Invalid version number", and that exception passes through to the caller.
    result.writeSampleWithProtocolVersion = [=](std::int32_t protocolVersion) {
        // A local copy, so the changed version can't leak into the other closures, which call
        // sample() for themselves.
        Message message = sample();
        message.protocolVersion = protocolVersion;
        return write(message);
    };
    // Reads the element and compares the outcome with a new sample. Differences are reported as
    // test failures inside the closure and not as a return value, so the caller has nothing to
    // check.
    result.expectSample = [=](const tinyxml2::XMLElement* element) {
        const std::unique_ptr<Message> actual = read(element);
        // Stops before the pointer is dereferenced below. ASSERT_TRUE returns from this closure
        // only, which works because the closure returns void; the calling test continues but is
        // marked as failed.
        ASSERT_TRUE(actual != nullptr);
        const Message expected = sample();
        // Compares through Fields, so the message type needs no equality operator of its own. On a
        // mismatch the message read is written out again as XML, which shows what differs even
        // though the compared values aren't printed.
        EXPECT_TRUE(Fields(*actual) == Fields(expected)) << "read back as:\n" << write(*actual);
    };
    // Gives the tests one header type for every row. The header is copied out before the temporary
    // pointer frees the message, so the result doesn't depend on it. Failures of the reader pass
    // through as exceptions, and the tests for a null element and for a replaced message rely on
    // that.
    result.readHeader = [=](const tinyxml2::XMLElement* element) -> MessageHeader { return *read(element); };
    return result;
}

} // namespace

// Returns 56 rows, a request and a response for each of 28 messages. The message table test
// expects 28 distinct names in each direction, so adding a message means adding both rows and
// raising those two numbers. The whole table runs through the EveryMessage tests, and the response
// rows run through EveryResponse as well, so a new row is covered without writing a test for it.
std::vector<MessageCase> AllMessageCases()
{
    // Named so that the direction can be read in each row, where a bare true or false would be
    // easy to get wrong.
    constexpr bool request = true;
    // Selects the rows for EveryResponse. A response row marked as a request by mistake would drop
    // out there and shift the counts to 29 and 27.
    constexpr bool response = false;
    // Each row gives the name, direction, expected document, sample, writer and reader, in that
    // order. HeaderOnlySample is a template that serves several messages, so its message type is
    // spelled out at each use, while the other samples are functions of their own. The order of
    // the rows decides only the order in which the tests are listed. The list's elements are
    // copied into the returned vector, so MessageCase has to stay copyable.
    return {
        Case("AuthenticationRequest", request, Goldens::AuthenticationRequest, &AuthenticationRequestSample,
             &WriteAuthenticationRequest, &ReadAuthenticationRequest),
        Case("AuthenticationResponse", response, Goldens::AuthenticationResponse, &AuthenticationResponseSample,
             &WriteAuthenticationResponse, &ReadAuthenticationResponse),
        Case("VerifySessionRequest", request, Goldens::VerifySessionRequest, &VerifySessionRequestSample,
             &WriteVerifySessionRequest, &ReadVerifySessionRequest),
        Case("VerifySessionResponse", response, Goldens::VerifySessionResponse, &VerifySessionResponseSample,
             &WriteVerifySessionResponse, &ReadVerifySessionResponse),
        Case("CloseControllerRequest", request, Goldens::CloseControllerRequest,
             &HeaderOnlySample<CloseControllerRequest>, &WriteCloseControllerRequest, &ReadCloseControllerRequest),
        Case("CloseControllerResponse", response, Goldens::CloseControllerResponse,
             &HeaderOnlySample<CloseControllerResponse>, &WriteCloseControllerResponse,
             &ReadCloseControllerResponse),
        Case("SetDynamicBandwidthRequest", request, Goldens::SetDynamicBandwidthRequest,
             &SetDynamicBandwidthRequestSample, &WriteSetDynamicBandwidthRequest, &ReadSetDynamicBandwidthRequest),
        Case("SetDynamicBandwidthResponse", response, Goldens::SetDynamicBandwidthResponse,
             &HeaderOnlySample<SetDynamicBandwidthResponse>, &WriteSetDynamicBandwidthResponse,
             &ReadSetDynamicBandwidthResponse),
        Case("CancelTransferRequest", request, Goldens::CancelTransferRequest, &CancelTransferRequestSample,
             &WriteCancelTransferRequest, &ReadCancelTransferRequest),
        Case("CancelTransferResponse", response, Goldens::CancelTransferResponse,
             &HeaderOnlySample<CancelTransferResponse>, &WriteCancelTransferResponse, &ReadCancelTransferResponse),
        Case("UploadRequest", request, Goldens::UploadRequest, &UploadRequestSample, &WriteUploadRequest,
             &ReadUploadRequest),
        Case("UploadResponse", response, Goldens::UploadResponse, &UploadResponseSample, &WriteUploadResponse,
             &ReadUploadResponse),
        Case("DownloadPart1Request", request, Goldens::DownloadPart1Request, &DownloadPart1RequestSample,
             &WriteDownloadPart1Request, &ReadDownloadPart1Request),
        Case("DownloadPart1Response", response, Goldens::DownloadPart1Response, &DownloadPart1ResponseSample,
             &WriteDownloadPart1Response, &ReadDownloadPart1Response),
        Case("DownloadPart2Request", request, Goldens::DownloadPart2Request, &DownloadPart2RequestSample,
             &WriteDownloadPart2Request, &ReadDownloadPart2Request),
        Case("DownloadPart2Response", response, Goldens::DownloadPart2Response, &DownloadPart2ResponseSample,
             &WriteDownloadPart2Response, &ReadDownloadPart2Response),
        Case("DownloadPart3Request", request, Goldens::DownloadPart3Request, &DownloadPart3RequestSample,
             &WriteDownloadPart3Request, &ReadDownloadPart3Request),
        Case("DownloadPart3Response", response, Goldens::DownloadPart3Response,
             &HeaderOnlySample<DownloadPart3Response>, &WriteDownloadPart3Response, &ReadDownloadPart3Response),
        Case("OverallStatusRequest", request, Goldens::OverallStatusRequest, &OverallStatusRequestSample,
             &WriteOverallStatusRequest, &ReadOverallStatusRequest),
        Case("OverallStatusResponse", response, Goldens::OverallStatusResponse, &OverallStatusResponseSample,
             &WriteOverallStatusResponse, &ReadOverallStatusResponse),
        Case("GetOverallStatusOfAllSessionsRequest", request, Goldens::GetOverallStatusOfAllSessionsRequest,
             &HeaderOnlySample<GetOverallStatusOfAllSessionsRequest>, &WriteGetOverallStatusOfAllSessionsRequest,
             &ReadGetOverallStatusOfAllSessionsRequest),
        Case("GetOverallStatusOfAllSessionsResponse", response, Goldens::GetOverallStatusOfAllSessionsResponse,
             &GetOverallStatusOfAllSessionsResponseSample, &WriteGetOverallStatusOfAllSessionsResponse,
             &ReadGetOverallStatusOfAllSessionsResponse),
        Case("SetClientUploadTransferOverallStatusRequest", request,
             Goldens::SetClientUploadTransferOverallStatusRequest, &SetClientUploadTransferOverallStatusRequestSample,
             &WriteSetClientUploadTransferOverallStatusRequest, &ReadSetClientUploadTransferOverallStatusRequest),
        Case("SetClientUploadTransferOverallStatusResponse", response,
             Goldens::SetClientUploadTransferOverallStatusResponse,
             &HeaderOnlySample<SetClientUploadTransferOverallStatusResponse>,
             &WriteSetClientUploadTransferOverallStatusResponse, &ReadSetClientUploadTransferOverallStatusResponse),
        Case("GetMountPointStatusRequest", request, Goldens::GetMountPointStatusRequest,
             &HeaderOnlySample<GetMountPointStatusRequest>, &WriteGetMountPointStatusRequest,
             &ReadGetMountPointStatusRequest),
        Case("GetMountPointStatusResponse", response, Goldens::GetMountPointStatusResponse,
             &GetMountPointStatusResponseSample, &WriteGetMountPointStatusResponse, &ReadGetMountPointStatusResponse),
        Case("GetMountPointsRequest", request, Goldens::GetMountPointsRequest, &GetMountPointsRequestSample,
             &WriteGetMountPointsRequest, &ReadGetMountPointsRequest),
        Case("GetMountPointsResponse", response, Goldens::GetMountPointsResponse, &GetMountPointsResponseSample,
             &WriteGetMountPointsResponse, &ReadGetMountPointsResponse),
        Case("GetMountPointInformationRequest", request, Goldens::GetMountPointInformationRequest,
             &HeaderOnlySample<GetMountPointInformationRequest>, &WriteGetMountPointInformationRequest,
             &ReadGetMountPointInformationRequest),
        Case("GetMountPointInformationResponse", response, Goldens::GetMountPointInformationResponse,
             &GetMountPointInformationResponseSample, &WriteGetMountPointInformationResponse,
             &ReadGetMountPointInformationResponse),
        Case("SetMountPointInformationRequest", request, Goldens::SetMountPointInformationRequest,
             &SetMountPointInformationRequestSample, &WriteSetMountPointInformationRequest,
             &ReadSetMountPointInformationRequest),
        Case("SetMountPointInformationResponse", response, Goldens::SetMountPointInformationResponse,
             &SetMountPointInformationResponseSample, &WriteSetMountPointInformationResponse,
             &ReadSetMountPointInformationResponse),
        Case("GetAdvancedInformationRequest", request, Goldens::GetAdvancedInformationRequest,
             &HeaderOnlySample<GetAdvancedInformationRequest>, &WriteGetAdvancedInformationRequest,
             &ReadGetAdvancedInformationRequest),
        Case("GetAdvancedInformationResponse", response, Goldens::GetAdvancedInformationResponse,
             &GetAdvancedInformationResponseSample, &WriteGetAdvancedInformationResponse,
             &ReadGetAdvancedInformationResponse),
        Case("SetAdvancedInformationRequest", request, Goldens::SetAdvancedInformationRequest,
             &SetAdvancedInformationRequestSample, &WriteSetAdvancedInformationRequest,
             &ReadSetAdvancedInformationRequest),
        Case("SetAdvancedInformationResponse", response, Goldens::SetAdvancedInformationResponse,
             &HeaderOnlySample<SetAdvancedInformationResponse>, &WriteSetAdvancedInformationResponse,
             &ReadSetAdvancedInformationResponse),
        Case("GetUserAccountDataRequest", request, Goldens::GetUserAccountDataRequest,
             &HeaderOnlySample<GetUserAccountDataRequest>, &WriteGetUserAccountDataRequest,
             &ReadGetUserAccountDataRequest),
        Case("GetUserAccountDataResponse", response, Goldens::GetUserAccountDataResponse,
             &GetUserAccountDataResponseSample, &WriteGetUserAccountDataResponse, &ReadGetUserAccountDataResponse),
        Case("SetUserAccountDataRequest", request, Goldens::SetUserAccountDataRequest,
             &SetUserAccountDataRequestSample, &WriteSetUserAccountDataRequest, &ReadSetUserAccountDataRequest),
        Case("SetUserAccountDataResponse", response, Goldens::SetUserAccountDataResponse,
             &SetUserAccountDataResponseSample, &WriteSetUserAccountDataResponse, &ReadSetUserAccountDataResponse),
        Case("CreateDirectoryRequest", request, Goldens::CreateDirectoryRequest, &CreateDirectoryRequestSample,
             &WriteCreateDirectoryRequest, &ReadCreateDirectoryRequest),
        Case("CreateDirectoryResponse", response, Goldens::CreateDirectoryResponse, &CreateDirectoryResponseSample,
             &WriteCreateDirectoryResponse, &ReadCreateDirectoryResponse),
        Case("RemoveFilesOrDirectoriesRequest", request, Goldens::RemoveFilesOrDirectoriesRequest,
             &RemoveFilesOrDirectoriesRequestSample, &WriteRemoveFilesOrDirectoriesRequest,
             &ReadRemoveFilesOrDirectoriesRequest),
        Case("RemoveFilesOrDirectoriesResponse", response, Goldens::RemoveFilesOrDirectoriesResponse,
             &RemoveFilesOrDirectoriesResponseSample, &WriteRemoveFilesOrDirectoriesResponse,
             &ReadRemoveFilesOrDirectoriesResponse),
        Case("RenameFileOrDirectoryRequest", request, Goldens::RenameFileOrDirectoryRequest,
             &RenameFileOrDirectoryRequestSample, &WriteRenameFileOrDirectoryRequest,
             &ReadRenameFileOrDirectoryRequest),
        Case("RenameFileOrDirectoryResponse", response, Goldens::RenameFileOrDirectoryResponse,
             &HeaderOnlySample<RenameFileOrDirectoryResponse>, &WriteRenameFileOrDirectoryResponse,
             &ReadRenameFileOrDirectoryResponse),
        Case("ListFileOrDirectoryRequest", request, Goldens::ListFileOrDirectoryRequest,
             &ListFileOrDirectoryRequestSample, &WriteListFileOrDirectoryRequest, &ReadListFileOrDirectoryRequest),
        Case("ListFileOrDirectoryResponse", response, Goldens::ListFileOrDirectoryResponse,
             &ListFileOrDirectoryResponseSample, &WriteListFileOrDirectoryResponse, &ReadListFileOrDirectoryResponse),
        Case("GetCapacityRequest", request, Goldens::GetCapacityRequest, &GetCapacityRequestSample,
             &WriteGetCapacityRequest, &ReadGetCapacityRequest),
        Case("GetCapacityResponse", response, Goldens::GetCapacityResponse, &GetCapacityResponseSample,
             &WriteGetCapacityResponse, &ReadGetCapacityResponse),
        Case("ResolveFileDifferenceRequest", request, Goldens::ResolveFileDifferenceRequest,
             &ResolveFileDifferenceRequestSample, &WriteResolveFileDifferenceRequest,
             &ReadResolveFileDifferenceRequest),
        Case("ResolveFileDifferenceResponse", response, Goldens::ResolveFileDifferenceResponse,
             &ResolveFileDifferenceResponseSample, &WriteResolveFileDifferenceResponse,
             &ReadResolveFileDifferenceResponse),
        Case("GetUserReportLogInformationRequest", request, Goldens::GetUserReportLogInformationRequest,
             &GetUserReportLogInformationRequestSample, &WriteGetUserReportLogInformationRequest,
             &ReadGetUserReportLogInformationRequest),
        Case("GetUserReportLogInformationResponse", response, Goldens::GetUserReportLogInformationResponse,
             &GetUserReportLogInformationResponseSample, &WriteGetUserReportLogInformationResponse,
             &ReadGetUserReportLogInformationResponse),
        Case("GetServerLogInformationRequest", request, Goldens::GetServerLogInformationRequest,
             &HeaderOnlySample<GetServerLogInformationRequest>, &WriteGetServerLogInformationRequest,
             &ReadGetServerLogInformationRequest),
        Case("GetServerLogInformationResponse", response, Goldens::GetServerLogInformationResponse,
             &GetServerLogInformationResponseSample, &WriteGetServerLogInformationResponse,
             &ReadGetServerLogInformationResponse),
    };
}

} // namespace Samples
