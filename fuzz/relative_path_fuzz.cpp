// The server's checks of the relative paths that clients send, each input
// one path, in a share that holds a folder with a file, a link inside it,
// links that lead out of the share (one in the place of a part file), a
// link to nowhere and a link to itself. What the checks let through must
// hold by rules the harness tests on its own: a path that passes the
// relative path check has no ".." component, no leading separator, no
// drive letter and no control byte; a joined path that passes lies inside
// the share once the system resolves its links; the check of a list by
// one lookup agrees with the check of each path alone; a storable name
// has names of at most 255 bytes of UTF-8 that listings take and no part
// file's suffix. Failure texts stay short.

#include "core/common/filer/file_information_lists.h"
#include "core/server/share_paths.h"
#include "core/types/io/part_file.h"
#include "core/types/io/storable_name.h"
#include "fuzz/fuzz_support.h"
#include "pal/io/path.h"
#include "pal/io/tree_lookup.h"

#include <boost/filesystem/operations.hpp>

#include <climits>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace {

namespace fs = boost::filesystem;
namespace Server = Veltrane::Core::Server;
namespace IO = Veltrane::Core::Types::IO;

// A failure quotes at most 256 bytes of the path, escaped at most fourfold,
// beside its own words.
constexpr std::size_t MostFailureBytes = 4 * 256 + 256;
constexpr std::size_t LongestName = 255;

struct Share {
    Share()
    {
        fs::create_directories(folder / "share/folder");
        fs::create_directories(folder / "outside");
        TestSupport::WriteFile(folder / "share/folder/file.txt", "in the share");
        TestSupport::WriteFile(folder / "outside/file.txt", "outside");
        fs::create_directory_symlink("../folder", folder / "share/folder/inner");
        fs::create_directory_symlink(folder / "outside", folder / "share/escape");
        fs::create_symlink(folder / "outside/file.txt", folder / ("share/planted" + IO::PartFile::GetSuffix()));
        fs::create_symlink(folder / "outside/missing", folder / "share/dangling");
        fs::create_symlink("loop", folder / "share/loop");
        resolvedRoot = fs::canonical(root).string();
    }
    TestSupport::TempDir folder;
    const std::string root = folder / "share";
    std::string resolvedRoot;
};

// Whether the path fails with the check; its failure text must be short.
template <typename Check>
bool Refuses(Check check)
{
    try {
        check();
        return false;
    } catch (const std::exception& failure) {
        FuzzSupport::Expect(std::string(failure.what()).size() <= MostFailureBytes, "a failure text stays short");
        return true;
    }
}

// The names of a path split at "/" and backslash, empty ones included.
std::vector<std::string> Names(const std::string& path)
{
    std::vector<std::string> names(1);
    for (const char c : path) {
        if (c == '/' || c == '\\')
            names.emplace_back();
        else
            names.back().push_back(c);
    }
    return names;
}

bool IsSafeRelativePath(const std::string& path)
{
    if (!path.empty() && (path[0] == '/' || path[0] == '\\'))
        return false;
    if (path.size() >= 2 && path[1] == ':' && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z'))
        return false;
    for (const char c : path) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    }
    for (const std::string& name : Names(path)) {
        if (name == "..")
            return false;
    }
    return true;
}

// Well-formed UTF-8 of scalar values, shortest forms only.
bool IsUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        std::uint32_t value = length == 1 ? lead : lead & (0x7Fu >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            value = value << 6 | (next & 0x3F);
        }
        const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

bool IsListableName(const std::string& name)
{
    if (!IsUtf8(name))
        return false;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '<' || c == '>' || c == '|')
            return false;
    }
    return true;
}

bool IsStorable(const std::string& path)
{
    if (!IsSafeRelativePath(path))
        return false;
    std::vector<std::string> names;
    for (const std::string& name : Names(path)) {
        if (!name.empty() && name != ".")
            names.push_back(name);
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::size_t room = i + 1 == names.size() ? LongestName - IO::PartFile::GetSuffix().size() : LongestName;
        if (!IsListableName(names[i]) || IO::PartFile::HasSuffix(names[i]) || names[i].size() > room)
            return false;
    }
    return true;
}

// Where the system resolves the path to: the longest beginning of it that
// resolves, with the rest as it reads.
std::string Resolved(const std::string& path)
{
    std::string head = path;
    std::string tail;
    for (;;) {
        char resolved[PATH_MAX];
        if (::realpath(head.c_str(), resolved) != nullptr)
            return std::string(resolved) + tail;
        const std::size_t slash = head.find_last_of('/');
        if (slash == std::string::npos || slash == 0)
            return path;
        tail = head.substr(slash) + tail;
        head.erase(slash);
    }
}

bool IsInside(const Share& share, const std::string& path)
{
    const std::string resolved = Resolved(path);
    return resolved == share.resolvedRoot || resolved.compare(0, share.resolvedRoot.size() + 1, share.resolvedRoot + "/") == 0;
}

std::vector<FuzzSupport::Seed> MakeSeeds();

} // namespace

VELTRANE_FUZZ_SEED_WRITER(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Share share;
    // One lookup for all inputs, as one list's paths share one.
    static Pal::IO::TreeLookup listLookup(share.root);
    const std::string path = FuzzSupport::AsText(data, size);

    const bool valid = !Refuses([&] { Pal::IO::Path::ValidateRelativePath(path); });
    FuzzSupport::Expect(!valid || IsSafeRelativePath(path),
                        "a valid relative path has no '..', no leading separator, drive letter or control byte");
    const bool checked = !Refuses([&] { Server::CheckRelativePath(path); });
    FuzzSupport::Expect(checked == (valid && path.size() <= Server::MostPathBytes &&
                                    Names(path).size() <= Server::MostPathComponents),
                        "the server's check is the relative path check within the host's bounds");

    const bool storable = !Refuses([&] { IO::CheckStorableName(path); });
    FuzzSupport::Expect(!storable || IsStorable(path), "a storable name can be listed, sent and received again");
    if (Pal::IO::Path::FindNameFault(path) == Pal::IO::Path::NameFault::None)
        FuzzSupport::Expect(IsListableName(path), "a text without a name fault is UTF-8 without unsafe characters");

    if (!checked)
        return 0;
    for (const bool forPartFile : {false, true}) {
        fs::path joined;
        if (Refuses([&] { joined = Server::JoinInsideShare(share.root, path, forPartFile); }))
            continue;
        FuzzSupport::Expect(IsInside(share, joined.string()), "a joined path lies inside the share");
        if (forPartFile)
            FuzzSupport::Expect(IsInside(share, IO::PartFile::AddSuffix(joined.string())),
                                "a joined path's part file lies inside the share");
    }
    const bool joins = !Refuses([&] { Server::JoinInsideShare(share.root, path, true); });
    Pal::IO::TreeLookup lookup(share.root);
    FuzzSupport::Expect(joins == !Refuses([&] { Server::CheckFileInsideShare(lookup, share.root, path); }),
                        "a lookup for one path agrees with the check of the path alone");
    FuzzSupport::Expect(joins == !Refuses([&] { Server::CheckFileInsideShare(listLookup, share.root, path); }),
                        "a lookup for a list agrees with the check of each path alone");
    const fs::path absolute = share.root + "/" + path;
    FuzzSupport::Expect(Refuses([&] { Server::CheckInsideShare(share.root, absolute); }) ==
                            Refuses([&] { Server::CheckInsideShare(listLookup, share.root, absolute); }),
                        "a lookup agrees with the check of a host's path alone");
    return 0;
}

// Seeds: the relative paths a client sends for a tree with names of every
// kind that a listing takes, and paths that a hostile client would send.
namespace {

std::vector<FuzzSupport::Seed> MakeSeeds()
{
    const TestSupport::TempDir tree;
    const std::vector<std::string> names = {
        "plain.txt", "a..b", "space in name", "ünïcödé.txt", "dots...", ".hidden", std::string(200, 'n') + ".txt"};
    for (const std::string& name : names)
        TestSupport::WriteFile(tree / ("tree/sub/" + name), "x");
    std::vector<IO::AbsoluteFileInformation> absolute;
    std::vector<IO::RelativeFileInformation> relative;
    Veltrane::Core::Common::Filer::BuildFileInformationList({tree / "tree"}, "incoming/today", true, absolute,
                                                            relative);
    std::vector<FuzzSupport::Seed> seeds;
    for (std::size_t i = 0; i < relative.size(); ++i)
        seeds.emplace_back("listed_" + std::to_string(i), relative[i].GetPath());
    const std::vector<FuzzSupport::Seed> hostile = {
        {"dotdot", "folder/../../outside/file.txt"},
        {"dotdot_backslash", "folder\\..\\..\\outside"},
        {"absolute", "/etc/passwd"},
        {"drive_letter", "C:folder"},
        {"nul", std::string("folder\0file.txt", 15)},
        {"through_the_escape_link", "escape/file.txt"},
        {"through_the_inner_link", "folder/inner/inner/file.txt"},
        {"part_file_link_outside", "planted"},
        {"dangling_link", "dangling"},
        {"link_to_itself", "loop/x"},
        {"part_file_name", "folder/file.txt" + IO::PartFile::GetSuffix()},
        {"name_without_room_for_the_suffix", std::string(250, 'n')},
        {"not_utf8", "folder/\xC3\x28"},
        {"unsafe_character", "folder/a|b"},
        {"longest_path", std::string(Server::MostPathBytes + 1, 'a')},
        {"most_components", std::string(2 * Server::MostPathComponents, '/').replace(0, 1, "a")},
        {"current_folder_components", "./folder/./file.txt/."},
    };
    seeds.insert(seeds.end(), hostile.begin(), hostile.end());
    return seeds;
}

} // namespace
