#pragma once

#include "pal/diagnostics/exception.h"
#include "pal/system/guid.h"

#include <functional>
#include <ostream>
#include <string>
#include <type_traits>

namespace Veltrane::Core::Types::Identifiers {

struct ConnectionIDTag;

// A GUID that names one kind of thing. The tag keeps a session ID from being
// passed where a transfer ID is expected; the value and its text are the
// GUID's own.
template <typename Tag>
class IDType {
public:
    // The empty (all-zero) identifier.
    IDType() = default;
    explicit IDType(const Pal::Guid& value) : value_(value) {}

    static IDType NewID() { return IDType(Pal::Guid::NewGuid()); }
    // Fails with "Not a valid GUID string." for any other text.
    static IDType Parse(const std::string& text) { return IDType(Pal::Guid::Parse(text)); }

    const Pal::Guid& GetValue() const { return value_; }
    bool IsEmpty() const { return value_.IsEmpty(); }
    std::string ToString() const { return value_.ToString(); }

    friend bool operator==(const IDType& left, const IDType& right) { return left.value_ == right.value_; }
    friend bool operator!=(const IDType& left, const IDType& right) { return left.value_ != right.value_; }
    // The order of Pal::Guid, so maps keyed by identifiers sort alike on
    // every host.
    friend bool operator<(const IDType& left, const IDType& right) { return left.value_ < right.value_; }
    // Connection IDs are secrets: streamed into a message or a trace they
    // show as a placeholder. ToString gives the value for the wire.
    friend std::ostream& operator<<(std::ostream& stream, const IDType& id)
    {
        if constexpr (std::is_same_v<Tag, ConnectionIDTag>)
            return stream << "(connection ID not shown)";
        else
            return stream << id.value_;
    }

private:
    Pal::Guid value_;
};

struct SessionIDTag {};
struct TransferIDTag {};
struct ClientApplicationIDTag {};
// A connection ID lets a client log in again without its password: treat it
// as a secret and never trace it.
struct ConnectionIDTag {};
struct ServerApplicationIDTag {};

using SessionID = IDType<SessionIDTag>;
using TransferID = IDType<TransferIDTag>;
using ClientApplicationID = IDType<ClientApplicationIDTag>;
using ConnectionID = IDType<ConnectionIDTag>;
using ServerApplicationID = IDType<ServerApplicationIDTag>;

// What starting a transfer returns: the transfer and the session that runs it.
class TransferSessionIDs {
public:
    TransferSessionIDs(const TransferID& transferID, const SessionID& sessionID)
        : transferID_(transferID)
        , sessionID_(sessionID)
    {
    }

    const TransferID& GetTransferID() const { return transferID_; }
    const SessionID& GetSessionID() const { return sessionID_; }

    friend bool operator==(const TransferSessionIDs& left, const TransferSessionIDs& right)
    {
        return left.transferID_ == right.transferID_ && left.sessionID_ == right.sessionID_;
    }
    friend bool operator!=(const TransferSessionIDs& left, const TransferSessionIDs& right) { return !(left == right); }

private:
    TransferID transferID_;
    SessionID sessionID_;
};

} // namespace Veltrane::Core::Types::Identifiers

namespace Pal {

// Fails with "Value is not expected to be empty: " and the name when the
// identifier is the empty GUID.
template <typename Tag>
void ThrowIfEmptyValue(const Veltrane::Core::Types::Identifiers::IDType<Tag>& value, const char* name)
{
    if (value.IsEmpty())
        ThrowEmptyValue(name);
}

} // namespace Pal

namespace std {

template <typename Tag>
struct hash<Veltrane::Core::Types::Identifiers::IDType<Tag>> {
    size_t operator()(const Veltrane::Core::Types::Identifiers::IDType<Tag>& id) const noexcept
    {
        size_t result = 0;
        for (auto byte : id.GetValue().ToBytes())
            result = result * 131 + byte;
        return result;
    }
};

} // namespace std
