#pragma once

#include "pal/network/endpoint.h"
#include "pal/network/ssl_stream_exception.h"

#include <boost/filesystem/path.hpp>
#include <boost/optional.hpp>

#include <memory>
#include <string>

namespace Pal::Network {

class Socket;

namespace Detail {
struct SslContext;
struct SslSession;
} // namespace Detail

// What a client makes ready for one server before it connects to it: the
// certificate pinned for the server and, unless one is pinned, the system's
// trust store, which can take seconds to load on a busy machine. Loaded
// first, they keep the connection from sitting on the server, unidentified,
// in the few places the server keeps for such connections. A pinned server
// is accepted without the trust store. Used for one connection.
class SslClientContext {
public:
    static SslClientContext ForServer(const std::string& host, int port);

    SslClientContext(SslClientContext&& other) noexcept;
    SslClientContext& operator=(SslClientContext&& other) noexcept;
    ~SslClientContext();
    SslClientContext(const SslClientContext&) = delete;
    SslClientContext& operator=(const SslClientContext&) = delete;

    // Known to the stream's own file only.
    struct Impl;

private:
    friend class SslStream;
    SslClientContext();

    std::unique_ptr<Impl> impl_;
};

// A TLS session over a connected TCP socket, which the stream owns. One
// thread at a time uses a stream; the only call another thread may make is
// Interrupt.
//
// Failures are SslStreamException, except the five texts of reading PEM
// text ("BIO_new_mem_buf failed.", "PEM_read_bio_X509 failed.", "Use
// certificate failed\n", "Failed to create key bio.", "Use Key failed."),
// which are Pal::RuntimeException.
class SslStream {
public:
    // The largest payload of one TLS record: the most one Write takes and one
    // text Read returns.
    static constexpr int RecordSize = 16384;

    // An unconnected stream.
    SslStream();
    SslStream(SslStream&& other) noexcept;
    // Shuts down and frees the stream this one held first.
    SslStream& operator=(SslStream&& other) noexcept;
    // Shuts the session down (waiting, up to the socket's receive time-out,
    // for the peer's answer) and closes the socket.
    ~SslStream();
    SslStream(const SslStream&) = delete;
    SslStream& operator=(const SslStream&) = delete;

    // The factories take the socket over only when the handshake succeeds;
    // after a failure the caller still holds it, open. They leave the
    // socket's options alone: the caller sets its time-outs first.
    //
    // The client verifies the server against the system's trust store and
    // the host of the socket's remote endpoint. A server that does not verify
    // is pinned on first use (KnownServers::ForCurrentUser), and one whose
    // certificate differs from the pinned one is refused with a
    // ServerCertificateChangedException. The context was made for the
    // socket's remote endpoint.
    static SslStream ConnectClient(Socket&& socket, SslClientContext&& context);
    // The same with a context made now, after the connect. The two texts
    // are not used.
    static SslStream ConnectClient(Socket&& socket, const std::string& unused1, const std::string& unused2);
    // Certificate and RSA private key (PKCS#1 or PKCS#8) from PEM text; only
    // the first certificate of the text counts.
    static SslStream AcceptServer(Socket&& socket, const std::string& certificatePem, const std::string& privateKeyPem);
    // The same from PEM files. Pass paths as boost::filesystem::path: texts
    // choose the PEM-text form.
    static SslStream AcceptServer(Socket&& socket, const boost::filesystem::path& certificateFile,
                                  const boost::filesystem::path& privateKeyFile);

    // What the TLS layer has now, at most one record: the byte count, 0 when
    // the peer closed the connection. A socket receive time-out fails with
    // "SSL Read failure.".
    int Read(void* buffer, int size);
    // One read into the stream's own buffer, as text; empty when closed.
    std::string Read();
    // At most RecordSize bytes, all written or a failure.
    void Write(const void* data, int length);
    // Any length, in pieces of RecordSize; an empty text writes nothing.
    void Write(const std::string& text);

    // Sends the close-notify, waits for the peer's, and closes the socket.
    void Shutdown();
    // Safe from any thread while the owner reads or writes: shuts the socket
    // down so that a blocked Read returns 0 (and a Write fails). The owner
    // still shuts down and frees the stream.
    void Interrupt();

    // Mode 0 readable, 1 writable; sees the socket only, not bytes that the
    // TLS layer has already taken from it.
    bool Poll(int timeoutMilliseconds, int mode);
    bool IsConnected() const;
    // Present while connected.
    boost::optional<Endpoint> GetLocalEndpoint() const;
    boost::optional<Endpoint> GetRemoteEndpoint() const;

private:
    struct Impl;
    // Takes over the socket and a session whose handshake succeeded.
    SslStream(Socket& socket, Detail::SslContext&& context, Detail::SslSession&& session);

    std::unique_ptr<Impl> impl_;
};

} // namespace Pal::Network
