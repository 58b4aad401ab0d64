/*
 * Fills an interface's fields from text and turns the hardware address into text and back.
 */
#include "pal/network/network_interface.h"

#include "pal/diagnostics/exception.h"
#include "pal/text/string_utils.h"
#include "pal/text/text_encoding.h"

namespace Pal::Network {

void NetworkInterface::SetName(const std::string& name)
{
    name_ = name;
    // The first matching prefix decides: "enp3s0" fails "eth" and becomes Ethernet through "en",
    // while "wlan0" matches none and keeps the kind it had.
    if (Pal::StringUtils::StartsWith(name, "lo"))
        kind_ = NetworkInterfaceKind::Loopback;
    else if (Pal::StringUtils::StartsWith(name, "eth"))
        kind_ = NetworkInterfaceKind::Ethernet;
    else if (Pal::StringUtils::StartsWith(name, "ib"))
        kind_ = NetworkInterfaceKind::InfiniBand;
    else if (Pal::StringUtils::StartsWith(name, "en"))
        kind_ = NetworkInterfaceKind::Ethernet;
}

void NetworkInterface::SetAddress(const std::string& address)
{
    // Without a slash, find returns npos and substr keeps the whole text.
    address_ = Pal::StringUtils::Trim(address.substr(0, address.find('/')));
}

std::string NetworkInterface::GetHardwareAddressText() const
{
    std::string text;
    for (std::uint8_t byte : hardwareAddress_) {
        if (!text.empty())
            text += ':';
        text += Pal::Encoding::HexEncode(&byte, 1);
    }
    return text;
}

void NetworkInterface::SetHardwareAddressText(const std::string& text)
{
    std::vector<std::uint8_t> bytes;
    for (const std::string& field : Pal::StringUtils::Split(text, ":")) {
        std::vector<unsigned char> decoded;
        // A single digit is padded, so "a" reads as "0a"; longer fields fail the size check.
        const std::string digits = field.size() == 1 ? "0" + field : field;
        if (digits.size() != 2 || !Pal::Encoding::HexDecode(digits, decoded)) {
            auto message = Pal::MessageStream();
            message << "Invalid hardware address: " << text;
            Pal::ThrowRuntimeException(message);
        }
        bytes.push_back(decoded.front());
    }
    // Appended only after the whole text has parsed, so a throw leaves the stored address
    // unchanged.
    hardwareAddress_.insert(hardwareAddress_.end(), bytes.begin(), bytes.end());
}

} // namespace Pal::Network
