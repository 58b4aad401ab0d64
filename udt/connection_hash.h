#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Udt {

class UdtConnection;

// Socket id to established connection, for the receive worker's dispatch.
// Holding the connection here keeps it alive while the worker may use it.
// Receive worker only.
class UdtConnectionHash {
public:
    void Init(int chains);
    void Insert(std::int32_t id, std::shared_ptr<UdtConnection> connection);
    // The connection inserted last under the id, or null.
    UdtConnection* Lookup(std::int32_t id) const;
    // Removes every entry with the id.
    void Remove(std::int32_t id);
    void Clear();

private:
    std::vector<std::pair<std::int32_t, std::shared_ptr<UdtConnection>>>& Chain(std::int32_t id);

    std::vector<std::vector<std::pair<std::int32_t, std::shared_ptr<UdtConnection>>>> chains_;
};

} // namespace Udt
