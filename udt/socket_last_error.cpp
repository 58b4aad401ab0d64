// The calling thread's last error, which the flat interface keeps.

#include "udt/socket_manager.h"

#include "udt/exception.h"

#include <memory>

namespace Udt {

namespace {

thread_local std::unique_ptr<UdtException> lastError;

} // namespace

void UdtSocketManager::SetError(const UdtException& error)
{
    lastError = std::make_unique<UdtException>(error);
}

const UdtException& UdtSocketManager::GetError()
{
    if (!lastError)
        lastError = std::make_unique<UdtException>(UdtErrorCode::Success, -1);
    return *lastError;
}

} // namespace Udt
