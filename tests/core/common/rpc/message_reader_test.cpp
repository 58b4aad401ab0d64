/*
 * Drives Rpc::ReadEntireXmlMessage with scripted pieces, and at the end with a TLS connection, to
 * pin down where one document ends and the next begins. Each scripted case queues pieces in a
 * ScriptedStream, passes its Reader() to the function, and compares the returned text or the
 * failure text from StreamFailureOf. Several readers taken from one stream share its queue, so
 * consecutive reads continue where the last one stopped. Left() and Reads() then show how much
 * input was consumed, which matters because a reader that asks for too much would wait forever on
 * a live connection.
 */
#include "core/common/rpc/message_reader.h"

#include "pal/network/socket.h"
#include "pal/network/ssl_stream.h"

#include "pal/network/network_test_support.h"
#include "support/tls_test_support.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace Rpc = Veltrane::Core::Common::Rpc;

const std::string Document = "<data version=\"1.0\">\n    <request>\n        <closeController protocolVersion=\"1\"/>\n"
                             "    </request>\n</data>\n";
const std::string ByteOrderMark = "\xEF\xBB\xBF";

// A stream that hands out the scripted pieces in order, then reports the
// connection closed (an empty piece).
class ScriptedStream {
public:
    explicit ScriptedStream(std::vector<std::string> pieces) : pieces_(pieces.begin(), pieces.end()) {}

    Rpc::ChunkReader Reader()
    {
        // The lambda holds a pointer to the stream, not a copy of the pieces, so the stream must
        // outlive the reader.
        return [this] {
            // Counts the call before looking at the queue, so the read that reports the closed
            // connection is included.
            ++reads_;
            if (pieces_.empty())
                return std::string();
            std::string piece = pieces_.front();
            pieces_.pop_front();
            return piece;
        };
    }
    std::size_t Left() const { return pieces_.size(); }
    int Reads() const { return reads_; }

private:
    std::deque<std::string> pieces_;
    int reads_ = 0;
};

// The text of the failure and whether it was the stream's exception type.
std::string StreamFailureOf(ScriptedStream& stream, std::size_t maximumSize = Rpc::MessageMaximumSize)
{
    try {
        Rpc::ReadEntireXmlMessage(stream.Reader(), maximumSize);
    } catch (const Pal::Network::SslStreamException& e) {
        // The stream's text is returned bare while other exceptions get a prefix, so one string
        // comparison in a test checks both type and text.
        return e.what();
    } catch (const std::exception& e) {
        return std::string("wrong exception type: ") + e.what();
    }
    return "<no failure>";
}

// A document of exactly `size` bytes including its final line feed.
std::string DocumentOfSize(std::size_t size)
{
    const std::string head = "<data version=\"1.0\"><request><a b=\"";
    const std::string tail = "\"/></request></data>\n";
    // Head and tail take 35 and 21 bytes, so 16385 gives 16329 filler characters. The size must be
    // at least 56, because the unsigned subtraction would wrap around below that.
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

TEST(ReadEntireXmlMessage, ReturnsADocumentThatCameInOnePiece)
{
    ScriptedStream stream({Document});
    EXPECT_EQ(Rpc::ReadEntireXmlMessage(stream.Reader()), Document);
    // A second read here would block on a real peer that waits for its answer, so the reader has
    // to stop as soon as it sees the end tag.
    EXPECT_EQ(stream.Reads(), 1);
}

TEST(ReadEntireXmlMessage, JoinsPiecesAndFindsAnEndTagCutBetweenThem)
{
    const std::string cut = Document.substr(0, Document.size() - 5); // "...</da" | "ta>\n"
    // Moves the cut through the end tag, from "</data" and ">\n" at split 1 to "<" and "/data>\n"
    // at split 6. A search confined to the newest piece would miss each of these.
    for (std::size_t split = 1; split < 7; ++split) {
        const std::string first = Document.substr(0, Document.size() - 1 - split);
        // The first ten bytes, "<data vers", already identify the document. A first piece of only
        // "<data" is refused, as a later test shows, so this cut can't move to five or below.
        ScriptedStream stream({first.substr(0, 10), first.substr(10), Document.substr(first.size())});
        EXPECT_EQ(Rpc::ReadEntireXmlMessage(stream.Reader()), Document) << split;
    }
    ScriptedStream stream({cut, Document.substr(cut.size())});
    EXPECT_EQ(Rpc::ReadEntireXmlMessage(stream.Reader()), Document);
}

TEST(ReadEntireXmlMessage, KeepsAByteOrderMarkAndSeeksTheStartAfterIt)
{
    // A mark that arrives alone must neither be refused as a bad start nor be lost from the
    // result.
    ScriptedStream alone({ByteOrderMark, Document});
    EXPECT_EQ(Rpc::ReadEntireXmlMessage(alone.Reader()), ByteOrderMark + Document);

    ScriptedStream joined({ByteOrderMark + Document});
    EXPECT_EQ(Rpc::ReadEntireXmlMessage(joined.Reader()), ByteOrderMark + Document);
}

TEST(ReadEntireXmlMessage, SkipsWhiteSpaceBeforeTheDocument)
{
    ScriptedStream stream({"\n", " \r\n\t", "\n  " + Document});
    EXPECT_EQ(Rpc::ReadEntireXmlMessage(stream.Reader()), Document);
}

TEST(ReadEntireXmlMessage, ALoneLineFeedAfterADocumentDoesNotBreakTheNextRead)
{
    // A document of 16385 bytes is written as 16384 bytes and its line feed.
    const std::string large = DocumentOfSize(16385);
    ScriptedStream stream({large.substr(0, 16384), large.substr(16384), Document});
    // The end tag closes the first piece, so the read returns 16384 bytes without asking for the
    // line feed. The next read takes that line feed as leading white space.
    EXPECT_EQ(Rpc::ReadEntireXmlMessage(stream.Reader()), large.substr(0, 16384));
    EXPECT_EQ(Rpc::ReadEntireXmlMessage(stream.Reader()), Document);
    EXPECT_EQ(stream.Left(), 0u);
}

TEST(ReadEntireXmlMessage, DropsWhatFollowsTheEndOfTheDocument)
{
    // The rest of a piece isn't carried over to the next read. If it were, the second result would
    // begin with the stray "<data vers".
    ScriptedStream stream({Document + "<data vers", Document + "junk"});
    EXPECT_EQ(Rpc::ReadEntireXmlMessage(stream.Reader()), Document);
    EXPECT_EQ(Rpc::ReadEntireXmlMessage(stream.Reader()), Document);

    const std::string noLineFeed = Document.substr(0, Document.size() - 1);
    // Only a line feed directly behind the end tag belongs to the result; blanks there are dropped
    // with the rest.
    ScriptedStream withoutLineFeed({noLineFeed + "  more"});
    EXPECT_EQ(Rpc::ReadEntireXmlMessage(withoutLineFeed.Reader()), noLineFeed);
}

TEST(ReadEntireXmlMessage, RefusesAStreamThatDoesNotBeginWithADocument)
{
    // Even the true prefixes "<dat" and "<data" fail after a single read, so the start is judged
    // on the first piece that isn't blank or a mark, without waiting for more.
    for (const std::string first : {"ab", "<dat", "<data", "hello world", "<datum version=\"1.0\">"}) {
        ScriptedStream stream({first, Document});
        EXPECT_EQ(StreamFailureOf(stream), "Erroneous RPC data read") << first;
        EXPECT_EQ(stream.Reads(), 1) << first;
    }
    // The start rule also holds after a mark, and an XML declaration doesn't count as a start.
    ScriptedStream afterMark({ByteOrderMark, "<?xml version=\"1.0\"?>", Document});
    EXPECT_EQ(StreamFailureOf(afterMark), "Erroneous RPC data read");
}

TEST(ReadEntireXmlMessage, AClosedConnectionFailsAtAnyPoint)
{
    const std::string closed = "Could not read string from remote connection.";
    ScriptedStream atStart({});
    EXPECT_EQ(StreamFailureOf(atStart), closed);
    ScriptedStream afterWhiteSpace({"\n"});
    EXPECT_EQ(StreamFailureOf(afterWhiteSpace), closed);
    ScriptedStream afterMark({ByteOrderMark});
    EXPECT_EQ(StreamFailureOf(afterMark), closed);
    // Thirty bytes end inside "<request>", so the start was accepted and only the end is missing.
    ScriptedStream midDocument({Document.substr(0, 30)});
    EXPECT_EQ(StreamFailureOf(midDocument), closed);
}

TEST(ReadEntireXmlMessage, RefusesADocumentLargerThanTheBound)
{
    const std::string refused = "RPC document larger than 1000 bytes refused.";
    // The bound counts the document up to its end tag.
    const std::string fits = DocumentOfSize(1001);
    ScriptedStream atBound({fits.substr(0, 600), fits.substr(600)});
    EXPECT_EQ(Rpc::ReadEntireXmlMessage(atBound.Reader(), 1000), fits);

    const std::string tooLarge = DocumentOfSize(1002);
    ScriptedStream overBound({tooLarge});
    EXPECT_EQ(StreamFailureOf(overBound, 1000), refused);

    // A document without end gives up once the bound is passed, without
    // waiting for the rest.
    ScriptedStream endless({DocumentOfSize(5000).substr(0, 600), std::string(600, 'x'), std::string(600, 'x')});
    EXPECT_EQ(StreamFailureOf(endless, 1000), refused);
    EXPECT_EQ(endless.Left(), 1u);

    // White space that would be skipped still counts: 1200 blanks pass the bound, although the
    // document itself is far smaller.
    ScriptedStream blanks({std::string(600, ' '), std::string(600, ' '), Document});
    EXPECT_EQ(StreamFailureOf(blanks, 1000), refused);
}

// What the buffer holds is told before it grows: its capacity, a power of
// two, never less than the capacity the result comes with.
TEST(ReadEntireXmlMessage, TellsWhatItsBufferIsToHoldBeforeItGrows)
{
    const std::string document = DocumentOfSize(600 * 1024);
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < document.size(); at += 16384)
        pieces.push_back(document.substr(at, 16384));
    ScriptedStream stream(pieces);
    std::vector<std::size_t> held;
    const std::string result = Rpc::ReadEntireXmlMessage(stream.Reader(), Rpc::MessageMaximumSize,
                                                         [&](std::size_t bytes) { held.push_back(bytes); });
    EXPECT_EQ(result, document);
    ASSERT_FALSE(held.empty());
    // 614400 bytes don't fit in 512 KiB, so the last doubling announces 1 MiB.
    EXPECT_EQ(held.back(), 1024u * 1024);
    EXPECT_GE(held.back(), result.capacity());
    for (std::size_t i = 1; i < held.size(); ++i)
        EXPECT_EQ(held[i], 2 * held[i - 1]);

    // Refused growth ends the read before the buffer holds more.
    ScriptedStream bounded(pieces);
    std::size_t largest = 0;
    const auto limit = [&](std::size_t bytes) {
        // Exactly 256 KiB is still allowed, so the failure comes from the announcement of 512 KiB.
        if (bytes > 256 * 1024)
            throw Pal::Network::SslStreamException("over");
        largest = std::max(largest, bytes);
    };
    EXPECT_THROW(Rpc::ReadEntireXmlMessage(bounded.Reader(), Rpc::MessageMaximumSize, limit),
                 Pal::Network::SslStreamException);
    EXPECT_EQ(largest, 256u * 1024);
    // Sixteen pieces of 16384 bytes fill 256 KiB exactly. The seventeenth is taken from the
    // stream, then its growth is refused, which leaves 21 of 38.
    EXPECT_EQ(bounded.Left(), pieces.size() - 17);
}

TEST(ReadEntireXmlMessage, TheBoundsOfAConnectionAreOneAndTwoHundredFiftySixMebibytes)
{
    EXPECT_EQ(Rpc::FirstRequestMaximumSize, 1u << 20);
    EXPECT_EQ(Rpc::MessageMaximumSize, 256u << 20);
}

TEST(ReadEntireXmlMessage, AnEmptyReaderFailsAsABadFunctionCall)
{
    // The exception of the empty function comes out as it is, not turned into the stream's
    // exception type.
    EXPECT_THROW(Rpc::ReadEntireXmlMessage(Rpc::ChunkReader()), std::bad_function_call);
}

// Over a real TLS stream the sender's 16384-byte cuts put the line feed of
// a 16385-byte document into a record of its own.
TEST(ReadEntireXmlMessage, ReadsConsecutiveDocumentsFromATlsStream)
{
    TestSupport::TempDir folder;
    TestSupport::ScopedEnvironment dataHome("XDG_DATA_HOME", folder.Path());
    Pal::Network::Socket listener = NetworkTest::ListenOnLoopback();
    const std::string large = DocumentOfSize(16385);
    // Filled by the server's handler through a reference, so it's declared before the server and
    // read only after Join().
    std::vector<std::string> received;
    NetworkTest::ServerThread server(listener, NetworkTest::PemServer(), [&](Pal::Network::SslStream& stream) {
        received.push_back(Rpc::ReadEntireXmlMessage(stream, Rpc::FirstRequestMaximumSize));
        received.push_back(Rpc::ReadEntireXmlMessage(stream));
        stream.Write(Document);
    });
    Pal::Network::SslStream client = NetworkTest::ConnectClient(listener.GetLocalEndpoint().GetPort());
    client.Write(large);
    client.Write(Document);
    EXPECT_EQ(Rpc::ReadEntireXmlMessage(client), Document);
    client.Shutdown();
    EXPECT_EQ(server.Join(), "");
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], large.substr(0, 16384));
    EXPECT_EQ(received[1], Document);
}

} // namespace
