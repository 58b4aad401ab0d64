/*
 * Maps ids to shared connections in a number of chains fixed by Init, with insert, lookup and
 * removal all reaching their chain through the same modulo step. Init must run before them,
 * because an empty table would leave that step dividing by zero.
 */
#include "udt/connection_hash.h"

#include <algorithm>

namespace Udt {

void UdtConnectionHash::Init(int chains)
{
    chains_.assign(static_cast<std::size_t>(std::max(chains, 1)), {});
}

std::vector<std::pair<std::int32_t, std::shared_ptr<UdtConnection>>>& UdtConnectionHash::Chain(std::int32_t id)
{
    const std::int64_t count = static_cast<std::int64_t>(chains_.size());
    // The remainder keeps the sign of the id, so with 8 chains id -3 gives -3, which the next step
    // moves to index 5.
    std::int64_t index = std::int64_t{id} % count;
    if (index < 0)
        index += count;
    return chains_[static_cast<std::size_t>(index)];
}

void UdtConnectionHash::Insert(std::int32_t id, std::shared_ptr<UdtConnection> connection)
{
    Chain(id).emplace_back(id, std::move(connection));
}

UdtConnection* UdtConnectionHash::Lookup(std::int32_t id) const
{
    auto& chain = const_cast<UdtConnectionHash*>(this)->Chain(id);
    // Insert appends, so walking from the back meets the newest duplicate first.
    for (auto entry = chain.rbegin(); entry != chain.rend(); ++entry) {
        if (entry->first == id)
            return entry->second.get();
    }
    return nullptr;
}

void UdtConnectionHash::Remove(std::int32_t id)
{
    auto& chain = Chain(id);
    chain.erase(std::remove_if(chain.begin(), chain.end(), [id](const auto& entry) { return entry.first == id; }),
        chain.end());
}

void UdtConnectionHash::Clear()
{
    for (auto& chain : chains_)
        chain.clear();
}

} // namespace Udt
