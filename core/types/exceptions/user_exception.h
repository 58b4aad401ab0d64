#pragma once

#include <cstdint>
#include <stdexcept>

namespace Veltrane::Core::Types::Exceptions {

// The codes, each with its sentence in the same order in the .cpp.
namespace UserErrors {
enum Code : std::int32_t {
    NoItemToTransfer = 1,
    EmptySourceList = 2,
    PathNotRelative = 3,
    CannotLocateMountPoint = 4,
    MountPointNotAvailable = 5,
    ServerOutOfDate = 6,
    NotConnectedForStatus = 7,
    DirectoryPathMissing = 8,
    RemovePathMissing = 9,
    FromDateMissing = 10,
    ToDateMissing = 11,
    StartAfterEnd = 12,
    UdpSegmentSizeOutOfRange = 13,
    ServerWithoutUdp = 14,
    ServerToServerNotImplemented = 15,
    LocalFileSystemOnDestinationSide = 16,
    UnableToTransferFiles = 17,
    ServerHostMissing = 18,
    UsernameMissing = 19,
    PasswordMissing = 20,
    IncompatibleServer = 21,
    CannotSaveShares = 22,
    CannotSaveUsers = 23,
    CannotSetBandwidthLimit = 24,
    CannotGetBandwidthLimit = 25,
    CannotAddLocalTab = 26,
    CannotTransferItems = 27,
    CannotRemoveOrCancelTransfer = 28,
    CannotActivateTab = 29,
    CannotCloseTab = 30,
    CannotResetPassword = 31,
    CannotAddShare = 32,
    CannotSelectDirectory = 33,
    CannotRenameItem = 34,
    CannotDeleteItem = 35,
    CannotCreateFolder = 36,
    CannotRefreshListing = 37,
    CannotConnect = 38,
    CannotSaveConfiguration = 39,
    CannotGetConfiguration = 40,
    CannotGetTransferReport = 41,
    CannotRequestWatchFolderData = 42,
};
} // namespace UserErrors

// An error the user caused and can correct. Each code has one fixed English
// sentence; programs show it unchanged and tell it apart from other failures
// by its type.
class UserException : public std::runtime_error {
public:
    // Codes without a sentence read "Unknown error" and keep their number.
    explicit UserException(std::int32_t code);

    std::int32_t GetCode() const { return code_; }

private:
    std::int32_t code_;
};

// The sentence of a code, "Unknown error" for a code without one.
const char* UserErrorMessage(std::int32_t code);

[[noreturn]] void ThrowUserException(std::int32_t code);

} // namespace Veltrane::Core::Types::Exceptions
