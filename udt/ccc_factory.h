#pragma once

#include "udt/ccc.h"

#include <memory>

namespace Udt {

// Makes the congestion control of each new connection. A listener's factory
// is cloned into every socket it accepts.
class IVirtualFactory {
public:
    virtual ~IVirtualFactory() = default;

    virtual std::unique_ptr<CCC> Create() const = 0;
    virtual std::unique_ptr<IVirtualFactory> Clone() const = 0;
};

template <typename Algorithm>
class CCCFactory final : public IVirtualFactory {
public:
    std::unique_ptr<CCC> Create() const override { return std::make_unique<Algorithm>(); }
    std::unique_ptr<IVirtualFactory> Clone() const override { return std::make_unique<CCCFactory<Algorithm>>(); }
};

} // namespace Udt
