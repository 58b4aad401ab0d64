#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Pal::Network {

struct NetworkInterfaceKind {
    static constexpr int Ethernet = 2;
    static constexpr int InfiniBand = 3;
    static constexpr int Loopback = 4;
};

// One IPv4 interface of the machine that is up.
class NetworkInterface {
public:
    const std::string& GetName() const { return name_; }
    const std::string& GetAddress() const { return address_; }
    // Network byte order.
    std::uint32_t GetIpv4Address() const { return ipv4Address_; }
    const std::vector<std::uint8_t>& GetHardwareAddress() const { return hardwareAddress_; }
    int GetKind() const { return kind_; }

    // Also derives the kind from the name's prefix: "lo" loopback, "eth" and
    // "en" Ethernet, "ib" InfiniBand; other names keep the kind.
    void SetName(const std::string& name);
    void SetKind(int kind) { kind_ = kind; }
    // Keeps the trimmed text before the first "/" (drops a prefix length).
    void SetAddress(const std::string& address);
    void SetIpv4Address(std::uint32_t address) { ipv4Address_ = address; }
    void SetHardwareAddress(const std::vector<std::uint8_t>& address) { hardwareAddress_ = address; }

    // Two upper-case hexadecimal digits per byte, joined by ":".
    std::string GetHardwareAddressText() const;
    // Appends the bytes of a text of that form; an empty last field is
    // skipped. Throws "Invalid hardware address: " and the text for a field
    // that is not a hexadecimal byte.
    void SetHardwareAddressText(const std::string& text);

private:
    std::string name_;
    std::string address_;
    std::uint32_t ipv4Address_ = 0;
    std::vector<std::uint8_t> hardwareAddress_;
    int kind_ = NetworkInterfaceKind::Ethernet;
};

} // namespace Pal::Network
