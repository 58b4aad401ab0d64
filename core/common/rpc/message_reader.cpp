#include "core/common/rpc/message_reader.h"

#include "pal/diagnostics/trace.h"
#include "pal/network/ssl_stream.h"
#include "pal/text/string_utils.h"

#include <algorithm>

namespace Veltrane::Core::Common::Rpc {

namespace {

const std::string ByteOrderMark = "\xEF\xBB\xBF";
const std::string StartTag = "<data ";
const std::string EndTag = "</data>";

[[noreturn]] void Fail(const std::string& text) { throw Pal::Network::SslStreamException(text); }

class DocumentReader {
public:
    DocumentReader(const ChunkReader& readChunk, std::size_t maximumSize, const HoldingReporter& hold)
        : readChunk_(readChunk), maximumSize_(maximumSize), hold_(hold)
    {
    }

    std::string Read()
    {
        std::string piece = FirstPiece();
        if (piece.find(StartTag) == std::string::npos)
            Fail("Erroneous RPC data read");
        for (;;) {
            // Only the new bytes and the tail that may hold the start of a
            // cut end tag are searched.
            const std::size_t searchFrom = result_.size() < EndTag.size() ? 0 : result_.size() - (EndTag.size() - 1);
            Append(piece);
            const std::size_t end = result_.find(EndTag, searchFrom);
            if (end != std::string::npos)
                return Finish(end + EndTag.size());
            CheckSize(result_.size());
            piece = NextPiece();
        }
    }

private:
    // Growth is the reader's own, so that what the buffer holds is known
    // (and reported) before it holds it.
    void Append(const std::string& piece)
    {
        const std::size_t needed = result_.size() + piece.size();
        if (needed > result_.capacity()) {
            std::size_t capacity = 4096;
            while (capacity < needed)
                capacity *= 2;
            capacity = std::max(needed, std::min(capacity, maximumSize_));
            if (hold_)
                hold_(capacity);
            // Reserved in a string of its own: the capacity is then the one
            // asked for, not one the library rounds up.
            std::string grown;
            grown.reserve(capacity);
            grown += result_;
            result_.swap(grown);
        }
        result_ += piece;
    }

    std::string NextPiece()
    {
        std::string piece = readChunk_();
        if (piece.empty())
            Fail("Could not read string from remote connection.");
        return piece;
    }

    // The piece in which the document starts. White space before it (the
    // line feed of the previous document may come alone) is dropped; a
    // byte-order mark goes into the result, and the start is then sought
    // after it.
    std::string FirstPiece()
    {
        for (;;) {
            std::string piece = NextPiece();
            const std::size_t text = std::min(piece.find_first_not_of(Pal::StringUtils::WhitespaceCharacters()),
                                              piece.size());
            skipped_ += text;
            CheckSize(0);
            piece.erase(0, text);
            if (piece.empty())
                continue;
            if (piece.compare(0, ByteOrderMark.size(), ByteOrderMark) == 0) {
                result_ = ByteOrderMark;
                piece.erase(0, ByteOrderMark.size());
                if (piece.empty())
                    piece = NextPiece();
            }
            return piece;
        }
    }

    // Skipped white space counts, so that no peer keeps a reader busy
    // without bound.
    void CheckSize(std::size_t documentSize) const
    {
        if (skipped_ + documentSize > maximumSize_)
            Fail("RPC document larger than " + std::to_string(maximumSize_) + " bytes refused.");
    }

    std::string Finish(std::size_t documentEnd)
    {
        CheckSize(documentEnd);
        std::size_t keep = documentEnd;
        if (keep < result_.size() && result_[keep] == '\n')
            ++keep;
        if (keep < result_.size() && Pal::Diagnostics::IsTraceEnabled(Pal::Diagnostics::TraceLevel::Warning))
            Pal::Diagnostics::Trace(Pal::Diagnostics::TraceLevel::Warning,
                "Dropped " + std::to_string(result_.size() - keep)
                    + " bytes received after the end of an RPC document.");
        result_.resize(keep);
        return std::move(result_);
    }

    const ChunkReader& readChunk_;
    const std::size_t maximumSize_;
    const HoldingReporter& hold_;
    std::size_t skipped_ = 0; // white space before the document
    std::string result_;
};

} // namespace

std::string ReadEntireXmlMessage(const ChunkReader& readChunk, std::size_t maximumSize, const HoldingReporter& hold)
{
    return DocumentReader(readChunk, maximumSize, hold).Read();
}

std::string ReadEntireXmlMessage(Pal::Network::SslStream& stream, std::size_t maximumSize)
{
    return ReadEntireXmlMessage([&stream] { return stream.Read(); }, maximumSize);
}

} // namespace Veltrane::Core::Common::Rpc
