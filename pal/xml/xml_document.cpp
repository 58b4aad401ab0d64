/*
 * Loads tinyxml2 documents from files and prints documents or nodes to strings and files. The
 * printers are all set up alike, not compact and at depth 0, so both ways of saving lay out the
 * XML the same. SaveFile either prints to memory and hands the text to the atomic writer, or
 * streams straight into the target.
 */
#include "pal/xml/xml_document.h"

#include "pal/diagnostics/exception.h"
#include "pal/io/atomic_file.h"
#include "pal/io/file_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <utility>

namespace Pal::Xml {

namespace {

// Drops the result of fclose, which is fine for reading; WriteAndClose closes by hand because a
// late write error can first show there.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePointer = std::unique_ptr<std::FILE, FileCloser>;

std::string PrinterText(const tinyxml2::XMLPrinter& printer)
{
    // CStrSize counts the terminating NUL.
    return std::string(printer.CStr(), static_cast<std::size_t>(printer.CStrSize() - 1));
}

// Prints the document into the open file and closes it. False when any
// write or the close failed.
bool WriteAndClose(const tinyxml2::XMLDocument& document, FilePointer file)
{
    tinyxml2::XMLPrinter printer(file.get(), false, 0);
    document.Print(&printer);
    // Flushing first brings buffered write errors out, and both checks must come before fclose
    // ends the stream.
    const bool written = std::fflush(file.get()) == 0 && std::ferror(file.get()) == 0;
    // release keeps FileCloser from closing twice, and fclose stands first so that it runs even
    // after a failed write.
    return std::fclose(file.release()) == 0 && written;
}

void SaveInPlace(const tinyxml2::XMLDocument& document, const std::string& path, std::uint32_t permissions)
{
    // O_TRUNC empties an existing file before printing starts, so a failed save loses the old
    // content. The permissions count only when the file is created.
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, permissions);
    if (descriptor < 0)
        Pal::ThrowRuntimeException("Cannot open FILE*.");
    FilePointer file(fdopen(descriptor, "wb"));
    if (!file) {
        // Without a stream nothing owns the descriptor yet; once fdopen succeeds, fclose closes it
        // too.
        close(descriptor);
        Pal::ThrowRuntimeException("Cannot open FILE*.");
    }
    if (!WriteAndClose(document, std::move(file)))
        Pal::ThrowRuntimeException("Could not save XML file.");
}

} // namespace

std::string DocumentToString(const tinyxml2::XMLDocument& document)
{
    // With a null file the printer collects its output in memory.
    tinyxml2::XMLPrinter printer(nullptr, false, 0);
    document.Print(&printer);
    return PrinterText(printer);
}

std::string NodeToString(const tinyxml2::XMLNode* node)
{
    Pal::ThrowIfNull(node, "node");
    tinyxml2::XMLPrinter printer(nullptr, false, 0);
    node->Accept(&printer);
    return PrinterText(printer);
}

void LoadFile(const std::string& path, tinyxml2::XMLDocument& document)
{
    if (!Pal::IO::FileSystem::IsFile(path))
        Pal::ThrowRuntimeException("File not found.");
    FilePointer file(std::fopen(path.c_str(), "rb"));
    if (!file)
        Pal::ThrowRuntimeException("Cannot open FILE*.");
    // tinyxml2 leaves the stream open, so FilePointer closes it on return and on failure.
    if (document.LoadFile(file.get()) != tinyxml2::XML_SUCCESS)
        Pal::ThrowRuntimeException("Could not load XML file.");
}

void SaveFile(const tinyxml2::XMLDocument& document, const std::string& path)
{
    SaveFile(document, path, SaveFileOptions());
}

void SaveFile(const tinyxml2::XMLDocument& document, const std::string& path, const SaveFileOptions& options)
{
    if (options.ReplaceAtomically)
        Pal::IO::WriteFileAtomically(path, DocumentToString(document), options.Permissions);
    else
        SaveInPlace(document, path, options.Permissions);
}

} // namespace Pal::Xml
