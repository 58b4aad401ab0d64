#pragma once

#include "udt/socket_manager.h"

#include <gtest/gtest.h>

#include <chrono>

namespace TestSupport {

// Waits until the transport's collector has freed the connections that
// earlier tests of this process closed. Until it has, their UDP sockets
// stay on their ports and their send and receive workers count among the
// process's threads: a test that counts threads, or looks for the socket
// of a port, waits first.
inline void WaitForClosedTransportConnections()
{
    ASSERT_TRUE(Udt::UdtSocketManager::Instance().WaitForCollector(std::chrono::seconds(30)))
        << "the transport's collector still holds closed connections";
}

} // namespace TestSupport
