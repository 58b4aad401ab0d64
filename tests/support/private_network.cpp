/*
 * Moves a thread into its own network namespace and furnishes that namespace with interfaces.
 * EnterPrivateNetwork comes first, since the other two functions change whatever namespace the
 * calling thread is in. Loopback is set up through ioctls on a throwaway socket, while the veth
 * pair goes through the ip tool, a child process that inherits the namespace.
 */
#include "support/private_network.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace TestSupport {

namespace {

// A new namespace has its loopback interface down.
void BringLoopbackUp()
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket for the loopback interface failed: " + std::string(std::strerror(errno)));
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        // The flags are read before they are written, so that those already set are kept.
        request.ifr_flags |= IFF_UP | IFF_RUNNING;
        up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    // Saved first because close may change errno.
    int error = errno;
    ::close(fd);
    if (!up)
        throw std::runtime_error("Cannot bring up the loopback interface: " + std::string(std::strerror(error)));
}

// Runs the ip tool with the arguments to its end; throws when it fails.
void RunIpTool(std::vector<std::string> arguments)
{
    const char* tool = nullptr;
    for (const char* candidate : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        if (::access(candidate, X_OK) == 0) {
            tool = candidate;
            break;
        }
    }
    if (tool == nullptr)
        throw std::runtime_error("The ip tool (iproute2) is not installed.");
    // The tool's path becomes argv[0]. It goes in before the pointers are taken, as an insertion
    // could move the strings they point to.
    arguments.insert(arguments.begin(), tool);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns its error number, hence no errno here.
    if (const int failure = ::posix_spawn(&pid, tool, nullptr, nullptr, argv.data(), environ); failure != 0)
        throw std::runtime_error(std::string("Cannot run ") + tool + ": " + std::strerror(failure));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string command;
        // Skips argv[0] and the closing null: for "link set lo up", argv has six entries and i
        // runs from 1 to 4.
        for (std::size_t i = 1; i + 1 < argv.size(); ++i)
            command += std::string(" ") + argv[i];
        throw std::runtime_error("ip" + command + " failed");
    }
}

} // namespace

void AddVethPair(const char* name, const char* peer, const char* addressWithPrefix)
{
    RunIpTool({"link", "add", name, "type", "veth", "peer", "name", peer});
    RunIpTool({"addr", "add", addressWithPrefix, "dev", name});
    RunIpTool({"link", "set", name, "up"});
    // A veth end has a carrier only once both ends are up.
    RunIpTool({"link", "set", peer, "up"});
}

void AddLoopbackAddress(const char* label, const char* address)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket for the loopback interface failed: " + std::string(std::strerror(errno)));
    ifreq request{};
    std::strncpy(request.ifr_name, label, IFNAMSIZ - 1);
    auto* in = reinterpret_cast<sockaddr_in*>(&request.ifr_addr);
    in->sin_family = AF_INET;
    bool added = ::inet_pton(AF_INET, address, &in->sin_addr) == 1 && ::ioctl(fd, SIOCSIFADDR, &request) == 0;
    if (added) {
        // The flags share a union with the address in ifreq, so this overwrites the address, which
        // the kernel has taken by now.
        added = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
        request.ifr_flags |= IFF_UP | IFF_RUNNING;
        added = added && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    const int error = errno;
    ::close(fd);
    if (!added)
        throw std::runtime_error(std::string("Cannot add ") + address + " as " + label + ": " + std::strerror(error));
}

bool EnterPrivateNetwork()
{
    if (::unshare(CLONE_NEWNET) != 0)
        return false;
    // Throws on failure, with the thread already in the new namespace; false comes only from a
    // refused unshare.
    BringLoopbackUp();
    return true;
}

} // namespace TestSupport
