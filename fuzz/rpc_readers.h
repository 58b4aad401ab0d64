#pragma once

// Every control-channel message with the readers of its request and of its
// response, for the harnesses that feed them documents. A message added to
// the catalogue gets its line here; new lines go at the end, since the
// response harness picks its reader by position.

#include "core/common/rpc/protocol/control/control_messages.h"

#include <cstddef>
#include <cstring>

#include <tinyxml2.h>

namespace FuzzSupport {

using ReadFunction = void (*)(const tinyxml2::XMLElement*);

// The longest failure text a received document may cause: at most two
// texts of the peer cut to 256 bytes (the document and the parser's
// detail), and the words around them.
constexpr std::size_t MostFailureTextBytes = 1024;

struct RpcMessageReaders {
    const char* name;
    ReadFunction readRequest;
    ReadFunction readResponse;
};

// A reader with its structure dropped.
template <auto Read>
void ReadAndDrop(const tinyxml2::XMLElement* message)
{
    Read(message);
}

#define VELTRANE_RPC_MESSAGES(X)                                                                                    \
    X(Authentication)                                                                                               \
    X(VerifySession)                                                                                                \
    X(CloseController)                                                                                              \
    X(SetDynamicBandwidth)                                                                                          \
    X(CancelTransfer)                                                                                               \
    X(Upload)                                                                                                       \
    X(DownloadPart1)                                                                                                \
    X(DownloadPart2)                                                                                                \
    X(DownloadPart3)                                                                                                \
    X(OverallStatus)                                                                                                \
    X(GetOverallStatusOfAllSessions)                                                                                \
    X(SetClientUploadTransferOverallStatus)                                                                         \
    X(GetMountPointStatus)                                                                                          \
    X(GetMountPoints)                                                                                               \
    X(GetMountPointInformation)                                                                                     \
    X(SetMountPointInformation)                                                                                     \
    X(GetAdvancedInformation)                                                                                       \
    X(SetAdvancedInformation)                                                                                       \
    X(GetUserAccountData)                                                                                           \
    X(SetUserAccountData)                                                                                           \
    X(CreateDirectory)                                                                                              \
    X(RemoveFilesOrDirectories)                                                                                     \
    X(RenameFileOrDirectory)                                                                                        \
    X(ListFileOrDirectory)                                                                                          \
    X(GetCapacity)                                                                                                  \
    X(ResolveFileDifference)                                                                                        \
    X(GetUserReportLogInformation)                                                                                  \
    X(GetServerLogInformation)

#define VELTRANE_RPC_READERS(Name)                                                                                  \
    {Veltrane::Core::Common::Rpc::Protocol::Control::MessageNames::Name,                                           \
     &ReadAndDrop<&Veltrane::Core::Common::Rpc::Protocol::Control::Read##Name##Request>,                           \
     &ReadAndDrop<&Veltrane::Core::Common::Rpc::Protocol::Control::Read##Name##Response>},

inline constexpr RpcMessageReaders AllRpcMessageReaders[] = {VELTRANE_RPC_MESSAGES(VELTRANE_RPC_READERS)};
inline constexpr std::size_t RpcMessageCount = sizeof(AllRpcMessageReaders) / sizeof(AllRpcMessageReaders[0]);

#undef VELTRANE_RPC_READERS
#undef VELTRANE_RPC_MESSAGES

// The readers of the message with that element name, byte for byte, as the
// server dispatches requests; null for a name no message has.
inline const RpcMessageReaders* FindRpcMessageReaders(const char* name)
{
    for (const RpcMessageReaders& readers : AllRpcMessageReaders) {
        if (std::strcmp(readers.name, name) == 0)
            return &readers;
    }
    return nullptr;
}

} // namespace FuzzSupport
