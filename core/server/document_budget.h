#pragma once

#include "pal/diagnostics/non_copyable.h"

#include <atomic>
#include <cstddef>

namespace Veltrane::Core::Server::Session {

// The memory that the request documents of every session together may hold
// while they are read and handled: what their buffers hold (their
// capacity), not the bytes received. Each document is bounded on its own,
// but a user may open many sessions, each holding an unfinished document;
// the document that would pass the budget ends its connection instead.
// Safe for concurrent calls.
class DocumentBudget : private Pal::NonCopyable {
public:
    explicit DocumentBudget(std::size_t bytes);

    // Takes effect for the bytes charged from now on.
    void SetLimit(std::size_t bytes);
    std::size_t GetLimit() const;
    // The bytes charged now.
    std::size_t GetInUse() const;

    // One document's part of the budget, given back when it goes.
    class Charge : private Pal::NonCopyable {
    public:
        explicit Charge(DocumentBudget& budget);
        ~Charge();
        // The document holds that many bytes from now on: charges what it
        // holds beyond its charge so far. Fails with "Documents being read
        // would pass the server's budget of N bytes; the connection ends."
        // and charges nothing more then.
        void Hold(std::size_t bytes);

    private:
        DocumentBudget& budget_;
        std::size_t charged_ = 0;
    };

private:
    std::atomic<std::size_t> limit_;
    std::atomic<std::size_t> inUse_{0};
};

} // namespace Veltrane::Core::Server::Session
