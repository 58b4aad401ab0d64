#pragma once

namespace TestSupport {

// Moves the calling thread, and every thread and process it starts from now
// on, into a network namespace of its own with only loopback up. Tests of the
// client and the server use it so that the fixed ports 30303 and 30304 never
// meet another test's. Call it before the test starts any thread or socket.
// Returns false, changing nothing, where the machine refuses new namespaces;
// such test binaries then run one at a time (tests/CMakeLists.txt).
bool EnterPrivateNetwork();

// Gives the loopback interface of the private network one more IPv4
// address, under its own label ("lo:1"), so that the host's interface list
// holds a second interface to listen on. Throws when the kernel refuses.
void AddLoopbackAddress(const char* label, const char* address);

// Adds a pair of virtual Ethernet interfaces to the private network, both
// up, the first with the IPv4 address (and prefix, "10.77.0.1/24"): an
// interface of its own, beside loopback, for the server to listen on. Runs
// the system's ip tool; throws with its error when it fails.
void AddVethPair(const char* name, const char* peer, const char* addressWithPrefix);

} // namespace TestSupport
