#include "support/private_mounts.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <thread>

namespace TestSupport {

bool RunWithTmpfsAt(const std::string& folder, std::size_t bytes, const std::function<void()>& work,
                    std::string& reason)
{
    bool ran = false;
    std::exception_ptr failure;
    // Mount namespaces belong to threads: the one entered here leaves the
    // test's other threads where they are.
    std::thread([&] {
        const auto refused = [&](const char* step) { reason = std::string(step) + ": " + std::strerror(errno); };
        if (::unshare(CLONE_NEWNS) != 0)
            return refused("unshare(CLONE_NEWNS)");
        // Else a mount below a shared one would appear outside too.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return refused("making the mounts private");
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
            return refused(("mounting a tmpfs on " + folder).c_str());
        ran = true;
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        ::umount2(folder.c_str(), MNT_DETACH);
    }).join();
    if (failure)
        std::rethrow_exception(failure);
    return ran;
}

} // namespace TestSupport
