/*
 * Converts the messages that control transfers between structs and XML text. Writers list the body
 * fields one by one on the message element, and readers take the same fields back into a new
 * object owned by the caller. An upload needs one exchange before its data moves, while a download
 * takes three: ask for the file list, start the transfer, then report the result. The transfer ID
 * returned when a transfer starts is what a cancel request or the final download report refers to.
 * The two constructors let a sender fill the larger requests in one step.
 */
#include "core/common/rpc/protocol/control/transfer_messages.h"

#include "core/common/rpc/fields.h"
#include "core/common/rpc/file_lists.h"
#include "core/common/rpc/protocol/control/message_codec.h"
#include "core/common/rpc/protocol/control/message_names.h"
#include "pal/xml/xml_attributes.h"

#include <utility>

namespace Veltrane::Core::Common::Rpc::Protocol::Control {

using Detail::Envelope;
using Detail::ReadHeaderOnlyMessage;
using Detail::ReadMessage;
using Detail::WriteHeaderOnlyMessage;
using Detail::WriteMessage;
using Element = tinyxml2::XMLElement;

// In each initializer the name outside the parentheses is the member and the one inside is the
// parameter. The strings are taken by value and moved, so a caller can give up its own or keep a
// copy. The file list must be given up: it binds only to an rvalue, and as a named reference it
// still needs std::move here to avoid copying a possibly long list.
UploadRequest::UploadRequest(const boost::optional<Pal::Guid>& messageID,
                             const boost::optional<MajorMinorVersion>& softwareVersion, std::string transferName,
                             std::string sourceLabel, std::string destinationLabel, std::string mountPoint,
                             std::vector<Types::IO::RelativeFileInformation>&& fileInformations,
                             Types::IO::ChannelType channelType,
                             const boost::optional<Types::Network::BandwidthBitsPerSecond>& proposedBandwidthLimit,
                             bool isRecursive, std::int32_t socketBufferSize, bool isSimulated)
    : MessageHeader(messageID, softwareVersion)
    , transferName(std::move(transferName))
    , sourceLabel(std::move(sourceLabel))
    , destinationLabel(std::move(destinationLabel))
    , mountPoint(std::move(mountPoint))
    , fileInformations(std::move(fileInformations))
    , channelType(channelType)
    , proposedBandwidthLimit(proposedBandwidthLimit)
    , isRecursive(isRecursive)
    , socketBufferSize(socketBufferSize)
    , isSimulated(isSimulated)
{
}

// The parameter order differs from UploadRequest: both labels come before the transfer name, where
// an upload takes the name first. All of them are strings, so arguments in the wrong order still
// compile and end up in the wrong fields. The initializers follow the order of the members
// instead. The resume list is copied, so the caller keeps its own.
DownloadPart2Request::DownloadPart2Request(
    const boost::optional<Pal::Guid>& messageID, const boost::optional<MajorMinorVersion>& softwareVersion,
    std::string sourceLabel, std::string destinationLabel, std::string transferName, std::string mountPoint,
    const std::vector<Types::IO::ResumeData>& resumeDataList, Types::IO::ChannelType channelType,
    const boost::optional<Types::Network::BandwidthBitsPerSecond>& proposedBandwidthLimit,
    std::int32_t socketBufferSize, bool isSimulated)
    : MessageHeader(messageID, softwareVersion)
    , transferName(std::move(transferName))
    , sourceLabel(std::move(sourceLabel))
    , destinationLabel(std::move(destinationLabel))
    , mountPoint(std::move(mountPoint))
    , resumeDataList(resumeDataList)
    , channelType(channelType)
    , proposedBandwidthLimit(proposedBandwidthLimit)
    , socketBufferSize(socketBufferSize)
    , isSimulated(isSimulated)
{
}

std::string WriteSetDynamicBandwidthRequest(const SetDynamicBandwidthRequest& request)
{
    // A limit of none is a valid request that lifts the limit. It is passed on as it is, and the
    // message is sent either way.
    return WriteMessage(Envelope::Request, MessageNames::SetDynamicBandwidth, request,
                        [&](Element* message) { WriteBandwidthLimit(request.bandwidthLimit, message); });
}

std::unique_ptr<SetDynamicBandwidthRequest> ReadSetDynamicBandwidthRequest(const Element* message)
{
    return ReadMessage<SetDynamicBandwidthRequest>(
        message, [](const Element* element, SetDynamicBandwidthRequest& request) {
            // This assignment also stores none, so a request without a limit is not mistaken for
            // one with a limit of zero.
            request.bandwidthLimit = ReadBandwidthLimit(element);
        });
}

std::string WriteSetDynamicBandwidthResponse(const SetDynamicBandwidthResponse& response)
{
    // The response does not repeat the limit, so the sender has to remember what it asked for.
    return WriteHeaderOnlyMessage(Envelope::Response, MessageNames::SetDynamicBandwidth, response);
}

std::unique_ptr<SetDynamicBandwidthResponse> ReadSetDynamicBandwidthResponse(const Element* message)
{
    return ReadHeaderOnlyMessage<SetDynamicBandwidthResponse>(message);
}

std::string WriteCancelTransferRequest(const CancelTransferRequest& request)
{
    // The ID is the only thing that names the transfer to stop; it is the one handed out in the
    // upload or the second download response.
    return WriteMessage(Envelope::Request, MessageNames::CancelTransfer, request,
                        [&](Element* message) { WriteTransferID(request.transferID, message); });
}

std::unique_ptr<CancelTransferRequest> ReadCancelTransferRequest(const Element* message)
{
    return ReadMessage<CancelTransferRequest>(message, [](const Element* element, CancelTransferRequest& request) {
        request.transferID = ReadTransferID(element);
    });
}

std::string WriteCancelTransferResponse(const CancelTransferResponse& response)
{
    return WriteHeaderOnlyMessage(Envelope::Response, MessageNames::CancelTransfer, response);
}

std::unique_ptr<CancelTransferResponse> ReadCancelTransferResponse(const Element* message)
{
    // Gives the caller the header alone; there is no field for the state of the cancelled
    // transfer.
    return ReadHeaderOnlyMessage<CancelTransferResponse>(message);
}

std::string WriteUploadRequest(const UploadRequest& request)
{
    // The calls add to one element in turn, and tinyxml2 keeps that order in the text, so moving a
    // line changes the document's layout. The reader below has one call for each of these ten
    // fields.
    return WriteMessage(Envelope::Request, MessageNames::Upload, request, [&](Element* message) {
        WriteTransferName(request.transferName, message);
        WriteSourceLabelElement(request.sourceLabel, message);
        WriteDestinationLabelElement(request.destinationLabel, message);
        WriteMountPoint(request.mountPoint, message);
        // The full list goes into this one message, so its size grows with the number of files and
        // folders.
        WriteFileInformations(request.fileInformations, message);
        WriteChannelType(request.channelType, message);
        // This is a proposal; the limit that comes back in the response has its own field
        // function. Both have the same type, so using the wrong function would compile but write
        // the wrong field.
        WriteProposedBandwidthLimit(request.proposedBandwidthLimit, message);
        WriteIsRecursive(request.isRecursive, message);
        WriteSocketBufferSize(request.socketBufferSize, message);
        WriteIsSimulated(request.isSimulated, message);
    });
}

std::unique_ptr<UploadRequest> ReadUploadRequest(const Element* message)
{
    // The object is built by the default constructor and then filled, which is why UploadRequest
    // keeps one beside its long constructor. Each field is overwritten, so what an absent one
    // becomes is up to its field function, not the defaults in the struct.
    return ReadMessage<UploadRequest>(message, [](const Element* element, UploadRequest& request) {
        request.transferName = ReadTransferName(element);
        request.sourceLabel = ReadSourceLabelElement(element);
        request.destinationLabel = ReadDestinationLabelElement(element);
        request.mountPoint = ReadMountPoint(element);
        request.fileInformations = ReadFileInformations(element);
        request.channelType = ReadChannelType(element);
        request.proposedBandwidthLimit = ReadProposedBandwidthLimit(element);
        request.isRecursive = ReadIsRecursive(element);
        request.socketBufferSize = ReadSocketBufferSize(element);
        // Must be read like the others: left out, a simulated upload would arrive with the default
        // of false and be treated as a real one.
        request.isSimulated = ReadIsSimulated(element);
    });
}

std::string WriteUploadResponse(const UploadResponse& response)
{
    return WriteMessage(Envelope::Response, MessageNames::Upload, response, [&](Element* message) {
        // The client needs this ID later if it wants to cancel the upload.
        WriteTransferID(response.transferID, message);
        // The receiver of the data holds the part files. In an upload that is the server, so the
        // list goes back in the response; in a download the client sends it in its request.
        WriteResumeDataList(response.resumeDataList, message);
        WriteNegotiatedBandwidthLimit(response.negotiatedBandwidthLimit, message);
        // Part of the wire form only: a client uses the UDP port of its
        // authentication answer.
        Pal::Xml::SetStringAttribute("udpAllocatedPort", "5001", message);
    });
}

std::unique_ptr<UploadResponse> ReadUploadResponse(const Element* message)
{
    // UploadResponse has no member for the port that the writer adds, so reading a message and
    // writing it again does not depend on the port received.
    return ReadMessage<UploadResponse>(message, [](const Element* element, UploadResponse& response) {
        response.transferID = ReadTransferID(element);
        response.resumeDataList = ReadResumeDataList(element);
        response.negotiatedBandwidthLimit = ReadNegotiatedBandwidthLimit(element);
    });
}

std::string WriteDownloadPart1Request(const DownloadPart1Request& request)
{
    // First step of a download. It only asks for a list, so no labels, channel type or bandwidth
    // are sent yet.
    return WriteMessage(Envelope::Request, MessageNames::DownloadPart1, request, [&](Element* message) {
        WriteMountPoint(request.mountPoint, message);
        // Only paths are sent, because the client does not know the sizes or other details of the
        // files yet; the response returns full file entries.
        WriteFileInformationPaths(request.paths, message);
        WriteIsRecursive(request.isRecursive, message);
    });
}

std::unique_ptr<DownloadPart1Request> ReadDownloadPart1Request(const Element* message)
{
    return ReadMessage<DownloadPart1Request>(message, [](const Element* element, DownloadPart1Request& request) {
        request.mountPoint = ReadMountPoint(element);
        request.paths = ReadFileInformationPaths(element);
        request.isRecursive = ReadIsRecursive(element);
    });
}

std::string WriteDownloadPart1Response(const DownloadPart1Response& response)
{
    // No transfer ID is returned here, so after this step there is nothing to cancel or report on.
    return WriteMessage(Envelope::Response, MessageNames::DownloadPart1, response,
                        [&](Element* message) { WriteFileInformations(response.fileInformations, message); });
}

std::unique_ptr<DownloadPart1Response> ReadDownloadPart1Response(const Element* message)
{
    return ReadMessage<DownloadPart1Response>(message, [](const Element* element, DownloadPart1Response& response) {
        // Uses the same list format as an upload request, so a change to that field function
        // affects both messages.
        response.fileInformations = ReadFileInformations(element);
    });
}

std::string WriteDownloadPart2Request(const DownloadPart2Request& request)
{
    // Second step. The file list and the recursive flag are not sent again; the request carries
    // the settings of the transfer and what the client already has on disk.
    return WriteMessage(Envelope::Request, MessageNames::DownloadPart2, request, [&](Element* message) {
        WriteSourceLabelElement(request.sourceLabel, message);
        WriteDestinationLabelElement(request.destinationLabel, message);
        // Uses the same name function as an upload, so an empty name does not come back empty from
        // the reader.
        WriteTransferName(request.transferName, message);
        WriteMountPoint(request.mountPoint, message);
        // For example, if the client holds part files for two of ten files, the list has two
        // entries, and the other eight are simply not mentioned.
        WriteResumeDataList(request.resumeDataList, message);
        WriteChannelType(request.channelType, message);
        WriteProposedBandwidthLimit(request.proposedBandwidthLimit, message);
        WriteSocketBufferSize(request.socketBufferSize, message);
        WriteIsSimulated(request.isSimulated, message);
    });
}

std::unique_ptr<DownloadPart2Request> ReadDownloadPart2Request(const Element* message)
{
    // The fields are read in the order in which they are written, which makes the two lists easy
    // to compare. The result does not depend on it, as each call looks at the whole element.
    return ReadMessage<DownloadPart2Request>(message, [](const Element* element, DownloadPart2Request& request) {
        request.sourceLabel = ReadSourceLabelElement(element);
        request.destinationLabel = ReadDestinationLabelElement(element);
        request.transferName = ReadTransferName(element);
        request.mountPoint = ReadMountPoint(element);
        request.resumeDataList = ReadResumeDataList(element);
        request.channelType = ReadChannelType(element);
        request.proposedBandwidthLimit = ReadProposedBandwidthLimit(element);
        request.socketBufferSize = ReadSocketBufferSize(element);
        request.isSimulated = ReadIsSimulated(element);
    });
}

std::string WriteDownloadPart2Response(const DownloadPart2Response& response)
{
    // Unlike the upload response, this one has no resume list, because here the client has already
    // sent its own.
    return WriteMessage(Envelope::Response, MessageNames::DownloadPart2, response, [&](Element* message) {
        WriteTransferID(response.transferID, message);
        WriteNegotiatedBandwidthLimit(response.negotiatedBandwidthLimit, message);
    });
}

std::unique_ptr<DownloadPart2Response> ReadDownloadPart2Response(const Element* message)
{
    return ReadMessage<DownloadPart2Response>(message, [](const Element* element, DownloadPart2Response& response) {
        // The client has to keep this ID, since its final report names the transfer by it.
        response.transferID = ReadTransferID(element);
        response.negotiatedBandwidthLimit = ReadNegotiatedBandwidthLimit(element);
    });
}

// startTimeInUtcSeconds appears once: an attribute named twice would make
// the document ill-formed.
std::string WriteDownloadPart3Request(const DownloadPart3Request& request)
{
    // Third step, sent once the download has ended, whether it succeeded or not. A completed one
    // has state 3 and an empty fault string; an aborted or cancelled one has state 4.
    return WriteMessage(Envelope::Request, MessageNames::DownloadPart3, request, [&](Element* message) {
        WriteTransferID(request.transferID, message);
        WriteTransferName(request.transferName, message);
        WriteTransferState(request.transferState, message);
        WriteNumberOfFilesDownloaded(request.numberOfFilesDownloaded, message);
        // A 64-bit count, while the number of files is 32-bit: a single file over 2 GiB would
        // already overflow a 32-bit byte count.
        WriteBytesToOrFromDisk(request.bytesToOrFromDisk, message);
        WriteStartTime(request.startTime, message);
        WriteDuration(request.duration, message);
        // Called after success too, with an empty string; the choice of what to write then lies in
        // the field function.
        WriteFaultString(request.faultString, message);
        // The wire form repeats the name as plain text, also when empty;
        // readers take the child element.
        Pal::Xml::SetStringAttribute("transferName", request.transferName, message);
    });
}

std::unique_ptr<DownloadPart3Request> ReadDownloadPart3Request(const Element* message)
{
    return ReadMessage<DownloadPart3Request>(message, [](const Element* element, DownloadPart3Request& request) {
        request.transferID = ReadTransferID(element);
        // Takes the name from the child element only. The plain attribute can differ from it when
        // the name is empty, so the two should not be swapped.
        request.transferName = ReadTransferName(element);
        request.transferState = ReadTransferState(element);
        request.numberOfFilesDownloaded = ReadNumberOfFilesDownloaded(element);
        request.bytesToOrFromDisk = ReadBytesToOrFromDisk(element);
        request.startTime = ReadStartTime(element);
        request.duration = ReadDuration(element);
        request.faultString = ReadFaultString(element);
    });
}

std::string WriteDownloadPart3Response(const DownloadPart3Response& response)
{
    // Closes the exchange with a header alone; the report needs no data in return.
    return WriteHeaderOnlyMessage(Envelope::Response, MessageNames::DownloadPart3, response);
}

std::unique_ptr<DownloadPart3Response> ReadDownloadPart3Response(const Element* message)
{
    return ReadHeaderOnlyMessage<DownloadPart3Response>(message);
}

} // namespace Veltrane::Core::Common::Rpc::Protocol::Control
