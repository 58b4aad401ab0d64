#pragma once

#include "pal/diagnostics/non_copyable.h"

#include <cstddef>
#include <memory>
#include <string>

namespace Veltrane::Core::Server::Session {

// The memory that the request documents of every session together may hold
// while they are read and handled: what their buffers hold (their
// capacity), not the bytes received. Each document is bounded on its own,
// but a user may open many sessions, each holding an unfinished document:
// the documents of one user together may hold at most half the budget, so
// that no user takes it from everyone else, and a document whose buffer
// stays small is never refused, so that the ordinary requests of others
// are read however full the budget is. A document that would pass either
// bound ends its connection instead. Safe for concurrent calls.
class DocumentBudget : private Pal::NonCopyable {
public:
    // A document whose buffer holds no more than this is never refused.
    static constexpr std::size_t SmallDocument = 1024 * 1024;

    explicit DocumentBudget(std::size_t bytes);
    ~DocumentBudget();

    // Takes effect for the bytes charged from now on.
    void SetLimit(std::size_t bytes);
    std::size_t GetLimit() const;
    // The bytes charged now, in all and to the user (the name as the
    // charges were given it).
    std::size_t GetInUse() const;
    std::size_t GetInUse(const std::string& user) const;

    // One document's part of the budget, charged to its user and given back
    // when it goes.
    class Charge : private Pal::NonCopyable {
    public:
        Charge(DocumentBudget& budget, std::string user);
        ~Charge();
        // The document holds that many bytes from now on: charges what it
        // holds beyond its charge so far. A buffer past SmallDocument that
        // would pass the budget fails with "Documents being read would pass
        // the server's budget of N bytes; the connection ends.", one that
        // would pass half of it with the user's documents with "The
        // documents of user U being read would pass half the server's
        // budget of N bytes; the connection ends."; nothing more is charged
        // then.
        void Hold(std::size_t bytes);

    private:
        DocumentBudget& budget_;
        const std::string user_;
        std::size_t charged_ = 0;
    };

private:
    struct Impl;
    const std::unique_ptr<Impl> impl_;
};

} // namespace Veltrane::Core::Server::Session
