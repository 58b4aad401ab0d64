/*
 * Fixed XML texts held as raw string literals, so quotes, indentation and line breaks count
 * exactly as typed. Each text has the same frame: a data root, a request or response wrapper that
 * gives the direction, then one message element whose first attributes are messageID,
 * protocolVersion and softwareVersion. Request and response of a message share the element name,
 * and the same sample IDs, names and times recur across messages, so changing one value usually
 * means changing it in several texts. The constants are independent of one another and need no
 * setup or order of use.
 */
#pragma once

// The exact documents of the samples in message_samples.h, one per message
// and direction, as they travel on the control channel.
namespace Goldens {

// The text starts right after the opening parenthesis and ends with a line break after the closing
// data tag, so both ends matter in an exact comparison. Comparing the pointer itself with ==
// compares addresses, not characters. Free text is percent-encoded inside the attribute: username
// John%20Smith%2B1%25 stands for "John Smith+1%", with space as %20, plus as %2B and the percent
// sign as %25. The softwareVersion attribute has three parts here, 7.7.0, while the other message
// elements carry 7.7.
inline const char* const AuthenticationRequest = R"(<data version="1.0">
    <request>
        <authentication messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7.0" username="John%20Smith%2B1%25" cleartextPassword="p%26ss%20w0rd" clientType="1" connectionID="fedcba98-7654-3210-fedc-ba9876543210" clientApplicationID="0a0b0c0d-0e0f-1011-1213-141516171819"/>
    </request>
</data>
)";

// connectionID repeats the value from AuthenticationRequest, while sessionID first appears here
// and is the one VerifySessionRequest sends. The version occurs twice in different forms: 7.7 as
// the attribute and 7.7.0 in the softwareVersion child element, so a lookup by name must tell
// attribute from element. Booleans are written as 1 and 0, not as true and false. Mount point
// names are percent-encoded, so My%20Projects stands for "My Projects".
inline const char* const AuthenticationResponse = R"(<data version="1.0">
    <response>
        <authentication messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7" veltraneID="01234567-89ab-cdef-0123-456789abcdef" sessionID="aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee" connectionID="fedcba98-7654-3210-fedc-ba9876543210" udpPort="5001" isAdministrator="1" isReadOnly="0" operatingSystemType="1" downloadsRequireConfirmation="1" preferredChannelType="1">
            <mountPoints>
                <mountPoint displayName="Media"/>
                <mountPoint displayName="My%20Projects"/>
            </mountPoints>
            <softwareVersion version="7.7.0"/>
            <upLoadDownloadLimits uploadMaximum="50000000" downloadMaximum="0"/>
        </authentication>
    </response>
</data>
)";

// The session is named by the sessionID attribute, the same aaaaaaaa value that
// AuthenticationResponse hands out. The messageID is a separate value, and it is identical in all
// these texts, so it cannot be used to tell one sample from another.
inline const char* const VerifySessionRequest = R"(<data version="1.0">
    <request>
        <verifySession messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7" sessionID="aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"/>
    </request>
</data>
)";

// The reply carries a connectionCookie and does not repeat the sessionID, so a reader has to match
// it to its request by other means, such as the messageID that both share.
inline const char* const VerifySessionResponse = R"(<data version="1.0">
    <response>
        <verifySession messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7" connectionCookie="cookie-0042"/>
    </response>
</data>
)";

// A message without children is written as one self-closing element, with no space before the
// slash and no separate end tag. The three common attributes are still present, so even the
// smallest message is not empty.
inline const char* const CloseControllerRequest = R"(<data version="1.0">
    <request>
        <closeController messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7"/>
    </request>
</data>
)";

// Differs from CloseControllerRequest only in the wrapper tag, response instead of request. The
// element name and its attributes are the same, so the wrapper is the only thing that shows the
// direction.
inline const char* const CloseControllerResponse = R"(<data version="1.0">
    <response>
        <closeController messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7"/>
    </response>
</data>
)";

// The limit is a plain decimal integer without separators or unit. 20000000 is also the
// negotiatedBandwidthLimit in UploadResponse and DownloadPart2Response.
inline const char* const SetDynamicBandwidthRequest = R"(<data version="1.0">
    <request>
        <setDynamicBandwidth messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7" bandwidthLimit="20000000"/>
    </request>
</data>
)";

inline const char* const SetDynamicBandwidthResponse = R"(<data version="1.0">
    <response>
        <setDynamicBandwidth messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7"/>
    </response>
</data>
)";

// The transferID is the same 11111111 value that UploadResponse and DownloadPart2Response return,
// and that appears as guidId in the transferStatus elements. Keep them equal if the sample ID
// changes.
inline const char* const CancelTransferRequest = R"(<data version="1.0">
    <request>
        <cancelTransfer messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7" transferID="11111111-2222-3333-4444-555555555555"/>
    </request>
</data>
)";

inline const char* const CancelTransferResponse = R"(<data version="1.0">
    <response>
        <cancelTransfer messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7"/>
    </response>
</data>
)";

// The order of children is part of the text: transferName, sourceLabel, destinationLabel,
// mountPoint, then the file list. DownloadPart2Request puts the labels before transferName, so the
// two cannot share one fixed order. The name sits in a name attribute, but the labels use value.
// Permissions are the decimal form of Unix mode bits: 420 is octal 644 and 493 is octal 755. In
// file names the slash is encoded too, so photos%2Fa%20b.jpg stands for "photos/a b.jpg".
inline const char* const UploadRequest = R"(<data version="1.0">
    <request>
        <upload messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7" channelType="1" proposedBandwidthLimit="30000000" isRecursive="1" socketBufferSize="65536" isSimulated="0">
            <transferName name="Holiday%20Photos"/>
            <sourceLabel value="Local"/>
            <destinationLabel value="Remote"/>
            <mountPoint displayName="My%20Projects"/>
            <fileInformations>
                <fileData name="photos%2Fa%20b.jpg" isDirectory="0" permissions="420" size="1234567" lastModifiedTime="1462357230"/>
                <fileData name="photos" isDirectory="1" permissions="493" size="0" lastModifiedTime="1462089600"/>
            </fileInformations>
        </upload>
    </request>
</data>
)";

// The negotiated limit of 20000000 is lower than the 30000000 proposed in UploadRequest, which
// keeps the two fields distinguishable. Resume entries name their file by index and may leave
// gaps, here 1 and 3, so the position in this list must not be taken for the index. An offset of 0
// is written out rather than dropped. Index 3 goes beyond the two files listed in UploadRequest,
// so the pair is not one consistent exchange.
inline const char* const UploadResponse = R"(<data version="1.0">
    <response>
        <upload messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7" transferID="11111111-2222-3333-4444-555555555555" negotiatedBandwidthLimit="20000000" udpAllocatedPort="5001">
            <resumeDataList>
                <resumeData index="1" resumeOffset="8192"/>
                <resumeData index="3" resumeOffset="0"/>
            </resumeDataList>
        </upload>
    </response>
</data>
)";

// The fileInformations list holds path elements with only a name here, whereas the response uses
// fileData elements with size, mode and time under the same list name. Code that reads
// fileInformations therefore has to know which message it is in.
inline const char* const DownloadPart1Request = R"(<data version="1.0">
    <request>
        <downloadPart1 messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7" isRecursive="1">
            <mountPoint displayName="My%20Projects"/>
            <fileInformations>
                <path name="photos%2Fa%20b.jpg"/>
                <path name="docs"/>
            </fileInformations>
        </downloadPart1>
    </request>
</data>
)";

// The two fileData entries match those in UploadRequest character for character. A directory is
// marked by isDirectory="1" and has size 0. The times are Unix seconds in UTC: 1462089600 is
// 2016-05-01 08:00:00, and 1462357230 is 2016-05-04 10:20:30.
inline const char* const DownloadPart1Response = R"(<data version="1.0">
    <response>
        <downloadPart1 messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7">
            <fileInformations>
                <fileData name="photos%2Fa%20b.jpg" isDirectory="0" permissions="420" size="1234567" lastModifiedTime="1462357230"/>
                <fileData name="photos" isDirectory="1" permissions="493" size="0" lastModifiedTime="1462089600"/>
            </fileInformations>
        </downloadPart1>
    </response>
</data>
)";

// The labels come before transferName here, the reverse of UploadRequest. The resume list travels
// in the request, while for an upload it is in the response. channelType is 0 and isSimulated is
// 1, opposite to UploadRequest, so between them the two samples cover both values of each
// attribute. There is no isRecursive attribute, as DownloadPart1Request already carries it.
inline const char* const DownloadPart2Request = R"(<data version="1.0">
    <request>
        <downloadPart2 messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7" channelType="0" proposedBandwidthLimit="30000000" socketBufferSize="65536" isSimulated="1">
            <sourceLabel value="Remote%20side"/>
            <destinationLabel value="Local%20side"/>
            <transferName name="Holiday%20Photos"/>
            <mountPoint displayName="My%20Projects"/>
            <resumeDataList>
                <resumeData index="1" resumeOffset="8192"/>
                <resumeData index="3" resumeOffset="0"/>
            </resumeDataList>
        </downloadPart2>
    </request>
</data>
)";

// Unlike UploadResponse, there is no udpAllocatedPort and no resume list, which leaves the element
// without children and therefore self-closing.
inline const char* const DownloadPart2Response = R"(<data version="1.0">
    <response>
        <downloadPart2 messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7" transferID="11111111-2222-3333-4444-555555555555" negotiatedBandwidthLimit="20000000"/>
    </response>
</data>
)";

// Two escaping styles meet here. The transferName attribute holds plain "Holiday Photos" and
// faultString uses XML entities, so it reads: Disk "full" & <more>. The transferName child element
// holds the same name percent-encoded as Holiday%20Photos. Percent-decoding has to be applied per
// field, not to the whole message. The start is given twice and must agree: 1462357230 is 10:20:30
// UTC, which equals 12:20:30+02:00.
inline const char* const DownloadPart3Request = R"(<data version="1.0">
    <request>
        <downloadPart3 messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7" transferID="11111111-2222-3333-4444-555555555555" transferState="4" numberOfFilesDownloaded="2" bytesToOrFromDisk="1234567" startTimeInUtcSeconds="1462357230" startTime="2016-05-04T12:20:30+02:00" duration="42" faultString="Disk &quot;full&quot; &amp; &lt;more&gt;" transferName="Holiday Photos">
            <transferName name="Holiday%20Photos"/>
        </downloadPart3>
    </request>
</data>
)";

inline const char* const DownloadPart3Response = R"(<data version="1.0">
    <response>
        <downloadPart3 messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7"/>
    </response>
</data>
)";

// protocolVersion is 2 here and in the other messages that carry or ask for an overallStatus; the
// rest use 1. In a snapshot the labels and mount points are attributes, not child elements as in
// UploadRequest. clientID and sessionID have the same value, so this sample would not reveal the
// two being swapped. The seconds and the ISO text of the start name the same instant.
inline const char* const OverallStatusRequest = R"(<data version="1.0">
    <request>
        <overallStatus messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="2" softwareVersion="7.7">
            <pendingJobsSnapshots>
                <pendingJobsSnapshot veltraneID="01234567-89ab-cdef-0123-456789abcdef" clientID="99999999-8888-7777-6666-555555555555" sessionID="99999999-8888-7777-6666-555555555555" numberOfItems="3" channelType="1" dataTransferDirection="0" proposedBandwidthLimit="30000000" isRecursive="1" startTimeInUtcSeconds="1462357230" startTime="2016-05-04T12:20:30+02:00" name="Watch%20folder" sourceLabel="Local" destinationLabel="Remote" sourceMountPoint="Desk%20Top" destinationMountPoint="My%20Projects"/>
            </pendingJobsSnapshots>
        </overallStatus>
    </request>
</data>
)";

// The message element overallStatus contains a child also called overallStatus, so a search by
// name from the root finds the outer one first. Encoding depends on the field: transferStatus has
// mountPoint="My Projects" in plain form, while its transferName and the diskStatus name are
// percent-encoded. The plus sign in +02:00 stays literal although userName writes it as %2B. The
// bandwidth 1048576.5 needs a decimal point and more than the six significant digits that C++
// streams print by default.
inline const char* const OverallStatusResponse = R"(<data version="1.0">
    <response>
        <overallStatus messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="2" softwareVersion="7.7">
            <overallStatus sessionID="aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee" connectionTime="2016-05-04T12:00:00+02:00" userName="John%20Smith%2B1%25" veltraneID="01234567-89ab-cdef-0123-456789abcdef" remoteEndPointAddress="10.0.0.5:51234" localEndPointAddress="10.0.0.2:30303" mountPointsVersion="7">
                <diskStatusList>
                    <diskStatus name="My%20Projects" totalDiskSpace="2000000000" freeDiskSpace="500000000"/>
                </diskStatusList>
                <transferStatus guidId="11111111-2222-3333-4444-555555555555" mountPoint="My Projects" elapsedTime="61000" transferStartDateTime="2016-05-04T12:20:30+02:00" transferName="Holiday%20Photos" sourceLabel="Local" destinationLabel="Remote" bytesTransferred="524288" transferState="1" totalBytes="1234567" receiveBandwidthInBytesPerSecond="1048576.5" networkDirection="1" dataTransferDirection="0"/>
                <pendingJobsSnapshots>
                    <pendingJobsSnapshot veltraneID="01234567-89ab-cdef-0123-456789abcdef" clientID="99999999-8888-7777-6666-555555555555" sessionID="99999999-8888-7777-6666-555555555555" numberOfItems="3" channelType="1" dataTransferDirection="0" proposedBandwidthLimit="30000000" isRecursive="1" startTimeInUtcSeconds="1462357230" startTime="2016-05-04T12:20:30+02:00" name="Watch%20folder" sourceLabel="Local" destinationLabel="Remote" sourceMountPoint="Desk%20Top" destinationMountPoint="My%20Projects"/>
                </pendingJobsSnapshots>
            </overallStatus>
        </overallStatus>
    </response>
</data>
)";

// Sends no session ID or filter, only the common attributes. The element name is long but differs
// from the list element in the response, which is overallStatusOfAllSessions without the leading
// get.
inline const char* const GetOverallStatusOfAllSessionsRequest = R"(<data version="1.0">
    <request>
        <getOverallStatusOfAllSessions messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="2" softwareVersion="7.7"/>
    </request>
</data>
)";

// The first session is the block from OverallStatusResponse one level deeper, so only its
// indentation differs. The second shows how absent data is written: mountPointsVersion and
// transferStatus are left out altogether, while the empty disk and job lists stay as self-closing
// elements. A reader must accept a session without a transferStatus, and a writer must not drop
// the empty lists.
inline const char* const GetOverallStatusOfAllSessionsResponse = R"(<data version="1.0">
    <response>
        <getOverallStatusOfAllSessions messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="2" softwareVersion="7.7">
            <overallStatusOfAllSessions>
                <overallStatus sessionID="aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee" connectionTime="2016-05-04T12:00:00+02:00" userName="John%20Smith%2B1%25" veltraneID="01234567-89ab-cdef-0123-456789abcdef" remoteEndPointAddress="10.0.0.5:51234" localEndPointAddress="10.0.0.2:30303" mountPointsVersion="7">
                    <diskStatusList>
                        <diskStatus name="My%20Projects" totalDiskSpace="2000000000" freeDiskSpace="500000000"/>
                    </diskStatusList>
                    <transferStatus guidId="11111111-2222-3333-4444-555555555555" mountPoint="My Projects" elapsedTime="61000" transferStartDateTime="2016-05-04T12:20:30+02:00" transferName="Holiday%20Photos" sourceLabel="Local" destinationLabel="Remote" bytesTransferred="524288" transferState="1" totalBytes="1234567" receiveBandwidthInBytesPerSecond="1048576.5" networkDirection="1" dataTransferDirection="0"/>
                    <pendingJobsSnapshots>
                        <pendingJobsSnapshot veltraneID="01234567-89ab-cdef-0123-456789abcdef" clientID="99999999-8888-7777-6666-555555555555" sessionID="99999999-8888-7777-6666-555555555555" numberOfItems="3" channelType="1" dataTransferDirection="0" proposedBandwidthLimit="30000000" isRecursive="1" startTimeInUtcSeconds="1462357230" startTime="2016-05-04T12:20:30+02:00" name="Watch%20folder" sourceLabel="Local" destinationLabel="Remote" sourceMountPoint="Desk%20Top" destinationMountPoint="My%20Projects"/>
                    </pendingJobsSnapshots>
                </overallStatus>
                <overallStatus sessionID="99999999-8888-7777-6666-555555555555" connectionTime="2016-05-04T09:00:00+00:00" userName="bob" veltraneID="01234567-89ab-cdef-0123-456789abcdef" remoteEndPointAddress="10.0.0.9:40000" localEndPointAddress="10.0.0.2:30303">
                    <diskStatusList/>
                    <pendingJobsSnapshots/>
                </overallStatus>
            </overallStatusOfAllSessions>
        </getOverallStatusOfAllSessions>
    </response>
</data>
)";

// pendingJobsSnapshots occurs twice with equal content, once inside overallStatus and once beside
// it as a direct child of the message. A search through all descendants would find both, so the
// level has to be respected. The inner overallStatus is the same as the one in
// OverallStatusResponse.
inline const char* const SetClientUploadTransferOverallStatusRequest = R"(<data version="1.0">
    <request>
        <setClientUploadTransferOverallStatus messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="2" softwareVersion="7.7">
            <overallStatus sessionID="aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee" connectionTime="2016-05-04T12:00:00+02:00" userName="John%20Smith%2B1%25" veltraneID="01234567-89ab-cdef-0123-456789abcdef" remoteEndPointAddress="10.0.0.5:51234" localEndPointAddress="10.0.0.2:30303" mountPointsVersion="7">
                <diskStatusList>
                    <diskStatus name="My%20Projects" totalDiskSpace="2000000000" freeDiskSpace="500000000"/>
                </diskStatusList>
                <transferStatus guidId="11111111-2222-3333-4444-555555555555" mountPoint="My Projects" elapsedTime="61000" transferStartDateTime="2016-05-04T12:20:30+02:00" transferName="Holiday%20Photos" sourceLabel="Local" destinationLabel="Remote" bytesTransferred="524288" transferState="1" totalBytes="1234567" receiveBandwidthInBytesPerSecond="1048576.5" networkDirection="1" dataTransferDirection="0"/>
                <pendingJobsSnapshots>
                    <pendingJobsSnapshot veltraneID="01234567-89ab-cdef-0123-456789abcdef" clientID="99999999-8888-7777-6666-555555555555" sessionID="99999999-8888-7777-6666-555555555555" numberOfItems="3" channelType="1" dataTransferDirection="0" proposedBandwidthLimit="30000000" isRecursive="1" startTimeInUtcSeconds="1462357230" startTime="2016-05-04T12:20:30+02:00" name="Watch%20folder" sourceLabel="Local" destinationLabel="Remote" sourceMountPoint="Desk%20Top" destinationMountPoint="My%20Projects"/>
                </pendingJobsSnapshots>
            </overallStatus>
            <pendingJobsSnapshots>
                <pendingJobsSnapshot veltraneID="01234567-89ab-cdef-0123-456789abcdef" clientID="99999999-8888-7777-6666-555555555555" sessionID="99999999-8888-7777-6666-555555555555" numberOfItems="3" channelType="1" dataTransferDirection="0" proposedBandwidthLimit="30000000" isRecursive="1" startTimeInUtcSeconds="1462357230" startTime="2016-05-04T12:20:30+02:00" name="Watch%20folder" sourceLabel="Local" destinationLabel="Remote" sourceMountPoint="Desk%20Top" destinationMountPoint="My%20Projects"/>
            </pendingJobsSnapshots>
        </setClientUploadTransferOverallStatus>
    </request>
</data>
)";

inline const char* const SetClientUploadTransferOverallStatusResponse = R"(<data version="1.0">
    <response>
        <setClientUploadTransferOverallStatus messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="2" softwareVersion="7.7"/>
    </response>
</data>
)";

inline const char* const GetMountPointStatusRequest = R"(<data version="1.0">
    <request>
        <getMountPointStatus messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7"/>
    </request>
</data>
)";

// The disk entries sit directly under the message, with no overallStatus around them, and
// mountPointsVersion moves to the message element. The second disk reports a free space of 0,
// which is written out and so stays distinct from a missing value. Its total of 4000000000 exceeds
// the signed 32-bit maximum of 2147483647.
inline const char* const GetMountPointStatusResponse = R"(<data version="1.0">
    <response>
        <getMountPointStatus messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7" mountPointsVersion="7">
            <diskStatusList>
                <diskStatus name="My%20Projects" totalDiskSpace="2000000000" freeDiskSpace="500000000"/>
                <diskStatus name="Media" totalDiskSpace="4000000000" freeDiskSpace="0"/>
            </diskStatusList>
        </getMountPointStatus>
    </response>
</data>
)";

inline const char* const GetMountPointsRequest = R"(<data version="1.0">
    <request>
        <getMountPoints messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7" actualFileSystem="1"/>
    </request>
</data>
)";

// The same mountPoint element carries more attributes here than in AuthenticationResponse, which
// has displayName only. Slashes in fullPath are encoded, so %2Fsrv%2Fprojects stands for
// "/srv/projects".
inline const char* const GetMountPointsResponse = R"(<data version="1.0">
    <response>
        <getMountPoints messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7">
            <mountPoints>
                <mountPoint displayName="My%20Projects" rootName="projects" fullPath="%2Fsrv%2Fprojects"/>
                <mountPoint displayName="Media" rootName="media" fullPath="%2Fsrv%2Fmedia"/>
            </mountPoints>
        </getMountPoints>
    </response>
</data>
)";

inline const char* const GetMountPointInformationRequest = R"(<data version="1.0">
    <request>
        <getMountPointInformation messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7"/>
    </request>
</data>
)";

// Each mountPoint is wrapped in its own mountPointInformation element, one level more than in
// GetMountPointsResponse. The path attribute is called physicalRootPath here, not fullPath,
// although the sample paths are the same. The two entries differ in type and in isBuffered, so
// both boolean values are covered.
inline const char* const GetMountPointInformationResponse = R"(<data version="1.0">
    <response>
        <getMountPointInformation messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7">
            <mountPointInformations>
                <mountPointInformation>
                    <mountPoint displayName="My%20Projects" type="local" physicalRootPath="%2Fsrv%2Fprojects" isBuffered="1"/>
                </mountPointInformation>
                <mountPointInformation>
                    <mountPoint displayName="Media" type="nfs" physicalRootPath="%2Fsrv%2Fmedia" isBuffered="0"/>
                </mountPointInformation>
            </mountPointInformations>
        </getMountPointInformation>
    </response>
</data>
)";

// The list is identical to the one in GetMountPointInformationResponse, down to the indentation,
// so what is read with the get message can be sent back in the same form. An edit to one should be
// made to the other.
inline const char* const SetMountPointInformationRequest = R"(<data version="1.0">
    <request>
        <setMountPointInformation messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7">
            <mountPointInformations>
                <mountPointInformation>
                    <mountPoint displayName="My%20Projects" type="local" physicalRootPath="%2Fsrv%2Fprojects" isBuffered="1"/>
                </mountPointInformation>
                <mountPointInformation>
                    <mountPoint displayName="Media" type="nfs" physicalRootPath="%2Fsrv%2Fmedia" isBuffered="0"/>
                </mountPointInformation>
            </mountPointInformations>
        </setMountPointInformation>
    </request>
</data>
)";

// Answers with the shorter mountPoints list, names only, instead of echoing the full information
// it was sent. dataVersion is an attribute of the message element, and SetUserAccountDataResponse
// has it in the same place.
inline const char* const SetMountPointInformationResponse = R"(<data version="1.0">
    <response>
        <setMountPointInformation messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7" dataVersion="12">
            <mountPoints>
                <mountPoint displayName="My%20Projects"/>
                <mountPoint displayName="Media"/>
            </mountPoints>
        </setMountPointInformation>
    </response>
</data>
)";

inline const char* const GetAdvancedInformationRequest = R"(<data version="1.0">
    <request>
        <getAdvancedInformation messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7"/>
    </request>
</data>
)";

// connectionConfiguration is nested inside an advancedInformation element here, but
// SetAdvancedInformationRequest places it directly under the message. The two shapes are not
// interchangeable. The preferredChannelType values also differ, 1 here and 0 there.
inline const char* const GetAdvancedInformationResponse = R"(<data version="1.0">
    <response>
        <getAdvancedInformation messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7">
            <advancedInformation>
                <connectionConfiguration preferredChannelType="1"/>
            </advancedInformation>
        </getAdvancedInformation>
    </response>
</data>
)";

inline const char* const SetAdvancedInformationRequest = R"(<data version="1.0">
    <request>
        <setAdvancedInformation messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7">
            <connectionConfiguration preferredChannelType="0"/>
        </setAdvancedInformation>
    </request>
</data>
)";

inline const char* const SetAdvancedInformationResponse = R"(<data version="1.0">
    <response>
        <setAdvancedInformation messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7"/>
    </response>
</data>
)";

inline const char* const GetUserAccountDataRequest = R"(<data version="1.0">
    <request>
        <getUserAccountData messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7"/>
    </request>
</data>
)";

// The expiry appears three times and all must agree: 1893553445 is 2030-01-02 03:04:05 UTC, which
// is 04:04:05+01:00 in accountExpiry and expiryTime. A zero offset is written as +00:00, not Z, as
// in the second account, where 1940544000 is midnight on 2031-06-30. That account has no
// passwordHash and no lockedToHomeMountPoint, so optional attributes are omitted rather than sent
// empty. The dollar signs in passwordHash are not percent-encoded.
inline const char* const GetUserAccountDataResponse = R"(<data version="1.0">
    <response>
        <getUserAccountData messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7">
            <userAccountDatas>
                <userAccountData version="1.1" userName="alice" isAdministrator="0" isReadOnly="1" isDisabled="0" accountExpiry="2030-01-02T04:04:05+01:00" expiry="1893553445" expiryTime="2030-01-02T04:04:05+01:00" passwordHash="$S$0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF" isLockedToHome="1" lockedToHomeMountPoint="My%20Projects" homeDirectory="%2FMy%20Projects">
                    <upLoadDownloadLimits uploadMaximum="10000000" downloadMaximum="20000000"/>
                </userAccountData>
                <userAccountData version="1.1" userName="bob" isAdministrator="0" isReadOnly="0" isDisabled="1" accountExpiry="2031-06-30T00:00:00+00:00" expiry="1940544000" expiryTime="2031-06-30T00:00:00+00:00" isLockedToHome="0" homeDirectory="%2F">
                    <upLoadDownloadLimits uploadMaximum="0" downloadMaximum="0"/>
                </userAccountData>
            </userAccountDatas>
        </getUserAccountData>
    </response>
</data>
)";

// Carries the same two accounts as GetUserAccountDataResponse, plus replaceAll on the message
// element. Its value 0 is written explicitly. The second account again comes without a
// passwordHash, so a receiver has to cope with that attribute being absent.
inline const char* const SetUserAccountDataRequest = R"(<data version="1.0">
    <request>
        <setUserAccountData messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7" replaceAll="0">
            <userAccountDatas>
                <userAccountData version="1.1" userName="alice" isAdministrator="0" isReadOnly="1" isDisabled="0" accountExpiry="2030-01-02T04:04:05+01:00" expiry="1893553445" expiryTime="2030-01-02T04:04:05+01:00" passwordHash="$S$0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF" isLockedToHome="1" lockedToHomeMountPoint="My%20Projects" homeDirectory="%2FMy%20Projects">
                    <upLoadDownloadLimits uploadMaximum="10000000" downloadMaximum="20000000"/>
                </userAccountData>
                <userAccountData version="1.1" userName="bob" isAdministrator="0" isReadOnly="0" isDisabled="1" accountExpiry="2031-06-30T00:00:00+00:00" expiry="1940544000" expiryTime="2031-06-30T00:00:00+00:00" isLockedToHome="0" homeDirectory="%2F">
                    <upLoadDownloadLimits uploadMaximum="0" downloadMaximum="0"/>
                </userAccountData>
            </userAccountDatas>
        </setUserAccountData>
    </request>
</data>
)";

// The display name %2F stands for a single slash, which shows that a name made up only of an
// encoded character survives. The layout matches SetMountPointInformationResponse, with a
// different dataVersion.
inline const char* const SetUserAccountDataResponse = R"(<data version="1.0">
    <response>
        <setUserAccountData messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7" dataVersion="13">
            <mountPoints>
                <mountPoint displayName="%2F"/>
            </mountPoints>
        </setUserAccountData>
    </response>
</data>
)";

inline const char* const CreateDirectoryRequest = R"(<data version="1.0">
    <request>
        <createDirectory messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7" relativePath="photos%2Fnew%20folder">
            <mountPoint displayName="My%20Projects"/>
        </createDirectory>
    </request>
</data>
)";

// The outcome is in a status child element, not on the message element. The attribute name is
// specific to this message: directoryCreated here, filesOrDirectoriesRemoved in
// RemoveFilesOrDirectoriesResponse.
inline const char* const CreateDirectoryResponse = R"(<data version="1.0">
    <response>
        <createDirectory messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7">
            <status directoryCreated="1"/>
        </createDirectory>
    </response>
</data>
)";

// Each path is a relativePath element with a value attribute, unlike the path elements with a name
// attribute in DownloadPart1Request. The mount point comes once, before the list, and applies to
// the whole message.
inline const char* const RemoveFilesOrDirectoriesRequest = R"(<data version="1.0">
    <request>
        <removeFilesOrDirectories messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7">
            <mountPoint displayName="My%20Projects"/>
            <relativePaths>
                <relativePath value="photos%2Fa%20b.jpg"/>
                <relativePath value="old"/>
            </relativePaths>
        </removeFilesOrDirectories>
    </request>
</data>
)";

// One status covers the whole request: the sample request names two paths, but the answer has a
// single flag and no result per path.
inline const char* const RemoveFilesOrDirectoriesResponse = R"(<data version="1.0">
    <response>
        <removeFilesOrDirectories messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7">
            <status filesOrDirectoriesRemoved="1"/>
        </removeFilesOrDirectories>
    </response>
</data>
)";

// Both paths are attributes and share one mountPoint child. toRelative covers the plus sign:
// photos%2Fc%2Bd.jpg stands for "photos/c+d.jpg". The plus must be encoded as %2B, since it would
// otherwise be unclear to decoders that read a bare plus as a space.
inline const char* const RenameFileOrDirectoryRequest = R"(<data version="1.0">
    <request>
        <renameFileOrDirectory messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7" fromRelative="photos%2Fa%20b.jpg" toRelative="photos%2Fc%2Bd.jpg">
            <mountPoint displayName="My%20Projects"/>
        </renameFileOrDirectory>
    </request>
</data>
)";

// Unlike the create and remove responses, there is no status element, so a reader must not require
// one here.
inline const char* const RenameFileOrDirectoryResponse = R"(<data version="1.0">
    <response>
        <renameFileOrDirectory messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7"/>
    </response>
</data>
)";

inline const char* const ListFileOrDirectoryRequest = R"(<data version="1.0">
    <request>
        <listFileOrDirectory messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7" relativePath="photos" includeParentDirectoryInResult="1" fileFolderTypes="1" actualFileSystem="1">
            <mountPoint displayName="My%20Projects"/>
        </listFileOrDirectory>
    </request>
</data>
)";

// The third entry, photos%2F.., stands for "photos/..", and goes with
// includeParentDirectoryInResult="1" in the request. Only the slash is encoded; the dots stay as
// they are. Its mode, size and time equal those of the photos entry, so only the name tells the
// two apart.
inline const char* const ListFileOrDirectoryResponse = R"(<data version="1.0">
    <response>
        <listFileOrDirectory messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7">
            <fileInformations>
                <fileData name="photos%2Fa%20b.jpg" isDirectory="0" permissions="420" size="1234567" lastModifiedTime="1462357230"/>
                <fileData name="photos" isDirectory="1" permissions="493" size="0" lastModifiedTime="1462089600"/>
                <fileData name="photos%2F.." isDirectory="1" permissions="493" size="0" lastModifiedTime="1462089600"/>
            </fileInformations>
        </listFileOrDirectory>
    </response>
</data>
)";

inline const char* const GetCapacityRequest = R"(<data version="1.0">
    <request>
        <getCapacity messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7" actualFileSystem="1">
            <mountPoint displayName="My%20Projects"/>
        </getCapacity>
    </request>
</data>
)";

// Both sizes need 64-bit integers: 8000000000000 and 123456789012 are far above the unsigned
// 32-bit maximum of 4294967295. They are attributes named bytesTotal and bytesFree, not
// totalDiskSpace and freeDiskSpace as in diskStatus.
inline const char* const GetCapacityResponse = R"(<data version="1.0">
    <response>
        <getCapacity messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7" bytesTotal="8000000000000" bytesFree="123456789012"/>
    </response>
</data>
)";

// The element name starts with a capital R, unlike the other message elements. XML names are
// case-sensitive, so deriving it by the usual lower-case rule would give a different text.
inline const char* const ResolveFileDifferenceRequest = R"(<data version="1.0">
    <request>
        <ResolveFileDifference messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7">
            <mountPoint displayName="My%20Projects"/>
            <fileInformations>
                <fileData name="photos%2Fa%20b.jpg" isDirectory="0" permissions="420" size="1234567" lastModifiedTime="1462357230"/>
                <fileData name="photos" isDirectory="1" permissions="493" size="0" lastModifiedTime="1462089600"/>
            </fileInformations>
        </ResolveFileDifference>
    </request>
</data>
)";

// Differences are reported as indexes only, without names. Index 0 is a valid entry and must not
// be treated as missing, and the gap between 0 and 2 shows that entries need not be consecutive.
inline const char* const ResolveFileDifferenceResponse = R"(<data version="1.0">
    <response>
        <ResolveFileDifference messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7">
            <fileDifferenceDataList>
                <fileDifferenceData index="0"/>
                <fileDifferenceData index="2"/>
            </fileDifferenceDataList>
        </ResolveFileDifference>
    </response>
</data>
)";

// startDate and endDate have no UTC offset, unlike the timestamps in the responses, so a parser
// that demands an offset would reject them. The attribute is spelled username, in lower case as in
// AuthenticationRequest, not userName as in the account and status elements. The record window is
// a start position plus a maximum count, here 20 and 10.
inline const char* const GetUserReportLogInformationRequest = R"(<data version="1.0">
    <request>
        <getUserReportLogInformation messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7" startDate="2016-05-01T00:00:00" endDate="2016-05-31T23:59:59" username="alice%20smith" positionOfFirstRecord="20" maximumNumberOfRecords="10"/>
    </request>
</data>
)";

// totalNumberOfRecords is 42 although only two entries follow, so it must not be used as the
// length of the list. In the first entry the times and duration fit together: 12:20:30 to 12:21:31
// is 61 seconds. The second entry holds only the first four attributes and has no Items element at
// all, unlike the empty session lists, which are kept. Items and Item start with capitals.
inline const char* const GetUserReportLogInformationResponse = R"(<data version="1.0">
    <response>
        <getUserReportLogInformation messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7" totalNumberOfRecords="42">
            <userReportLogInformations>
                <userReportLogInformation operationDateTime="2016-05-04T12:21:31+02:00" clientHost="10.0.0.5" clientUser="alice" clientOperation="3" name="Holiday%20Photos" startTime="2016-05-04T12:20:30+02:00" duration="61" totalBytes="1234567" fromRelative="photos" toRelative="archive%2Fphotos" message="Done%20100%25">
                    <Items>
                        <Item path="photos%2Fa%20b.jpg" type="0" size="1234567" count="1"/>
                    </Items>
                </userReportLogInformation>
                <userReportLogInformation operationDateTime="2016-05-04T12:30:00+02:00" clientHost="10.0.0.5" clientUser="alice" clientOperation="1"/>
            </userReportLogInformations>
        </getUserReportLogInformation>
    </response>
</data>
)";

inline const char* const GetServerLogInformationRequest = R"(<data version="1.0">
    <request>
        <getServerLogInformation messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7"/>
    </request>
</data>
)";

// logPayload contains a real line break, and its second line starts at the left margin because
// indentation there would become part of the value. Do not let a formatter realign it. The payload
// uses XML entities and not percent-encoding: spaces stay plain, and the second line reads: second
// <line> & "quotes".
inline const char* const GetServerLogInformationResponse = R"(<data version="1.0">
    <response>
        <getServerLogInformation messageID="6b1c2d3e-4f50-4162-8374-95a6b7c8d9e0" protocolVersion="1" softwareVersion="7.7">
            <serverLogInformations>
                <serverLogInformation logPayload="first line
second &lt;line&gt; &amp; &quot;quotes&quot;"/>
            </serverLogInformations>
        </getServerLogInformation>
    </response>
</data>
)";

} // namespace Goldens
