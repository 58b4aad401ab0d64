#include "core/server/document_budget.h"

#include "pal/diagnostics/exception.h"

namespace Veltrane::Core::Server::Session {

DocumentBudget::DocumentBudget(std::size_t bytes) : limit_(bytes)
{
}

void DocumentBudget::SetLimit(std::size_t bytes)
{
    limit_ = bytes;
}

std::size_t DocumentBudget::GetLimit() const
{
    return limit_;
}

std::size_t DocumentBudget::GetInUse() const
{
    return inUse_;
}

DocumentBudget::Charge::Charge(DocumentBudget& budget) : budget_(budget)
{
}

DocumentBudget::Charge::~Charge()
{
    budget_.inUse_ -= charged_;
}

void DocumentBudget::Charge::Hold(std::size_t held)
{
    if (held <= charged_)
        return;
    const std::size_t bytes = held - charged_;
    const std::size_t limit = budget_.limit_;
    std::size_t inUse = budget_.inUse_;
    do {
        if (bytes > limit || inUse > limit - bytes) {
            auto m = Pal::MessageStream();
            m << "Documents being read would pass the server's budget of " << limit << " bytes; the connection ends.";
            Pal::ThrowRuntimeException(m);
        }
    } while (!budget_.inUse_.compare_exchange_weak(inUse, inUse + bytes));
    charged_ += bytes;
}

} // namespace Veltrane::Core::Server::Session
