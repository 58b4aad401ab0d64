#include "pal/xml/xml_document.h"

#include "pal/diagnostics/exception.h"
#include "pal/io/file_system.h"
#include "pal/system/system_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iomanip>
#include <memory>
#include <utility>
#include <vector>

namespace Pal::Xml {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePointer = std::unique_ptr<std::FILE, FileCloser>;

[[noreturn]] void Fail(const char* text)
{
    auto m = Pal::MessageStream();
    m << text;
    Pal::ThrowRuntimeException(m);
}

std::string PrinterText(const tinyxml2::XMLPrinter& printer)
{
    // CStrSize counts the terminating NUL.
    return std::string(printer.CStr(), static_cast<std::size_t>(printer.CStrSize() - 1));
}

// Prints the document into the open file and closes it, optionally after
// syncing it to the disk. False when any write, the sync or the close failed.
bool WriteAndClose(const tinyxml2::XMLDocument& document, FilePointer file, bool sync)
{
    tinyxml2::XMLPrinter printer(file.get(), false, 0);
    document.Print(&printer);
    bool written = std::fflush(file.get()) == 0 && std::ferror(file.get()) == 0;
    if (written && sync)
        written = fsync(fileno(file.get())) == 0;
    return std::fclose(file.release()) == 0 && written;
}

void SaveInPlace(const tinyxml2::XMLDocument& document, const std::string& path, std::uint32_t permissions)
{
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, permissions);
    if (descriptor < 0)
        Fail("Cannot open FILE*.");
    FilePointer file(fdopen(descriptor, "wb"));
    if (!file) {
        close(descriptor);
        Fail("Cannot open FILE*.");
    }
    if (!WriteAndClose(document, std::move(file), false))
        Fail("Could not save XML file.");
}

// Makes a completed rename survive a crash; file systems that refuse to
// sync a folder lose nothing but that guarantee.
void SyncFolder(const std::string& folder)
{
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        fsync(descriptor);
        close(descriptor);
    }
}

void SaveAtomically(const tinyxml2::XMLDocument& document, const std::string& path, std::uint32_t permissions)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string prefix = slash == std::string::npos ? "" : path.substr(0, slash + 1);

    std::string pattern = prefix + "." + name + ".tmp-XXXXXX";
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    const int descriptor = mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0)
        Fail("Cannot open FILE*.");
    const std::string temporaryPath = temporary.data();

    FilePointer file;
    if (fchmod(descriptor, permissions) == 0)
        file.reset(fdopen(descriptor, "wb"));
    if (!file) {
        close(descriptor);
        unlink(temporaryPath.c_str());
        Fail("Cannot open FILE*.");
    }
    if (!WriteAndClose(document, std::move(file), true)) {
        unlink(temporaryPath.c_str());
        Fail("Could not save XML file.");
    }
    if (rename(temporaryPath.c_str(), path.c_str()) != 0) {
        const int error = errno;
        unlink(temporaryPath.c_str());
        auto m = Pal::MessageStream();
        m << "Could not replace XML file " << std::quoted(path, '"', '&') << ": " << Pal::System::ErrorText(error);
        Pal::ThrowRuntimeException(m);
    }
    SyncFolder(folder);
}

} // namespace

std::string DocumentToString(const tinyxml2::XMLDocument& document)
{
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
        Fail("File not found.");
    FilePointer file(std::fopen(path.c_str(), "rb"));
    if (!file)
        Fail("Cannot open FILE*.");
    if (document.LoadFile(file.get()) != tinyxml2::XML_SUCCESS)
        Fail("Could not load XML file.");
}

void SaveFile(const tinyxml2::XMLDocument& document, const std::string& path)
{
    SaveFile(document, path, SaveFileOptions());
}

void SaveFile(const tinyxml2::XMLDocument& document, const std::string& path, const SaveFileOptions& options)
{
    if (options.ReplaceAtomically)
        SaveAtomically(document, path, options.Permissions);
    else
        SaveInPlace(document, path, options.Permissions);
}

} // namespace Pal::Xml
