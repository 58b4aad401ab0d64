// The relative paths that clients send for every file operation, resolved
// in a share that holds a folder, a file and a link to a folder outside:
// a path is refused, or it names a place inside the share that no
// component of leaves it, by ".." or through the link.

#include "apps/server-host/share_path_resolver.h"
#include "fuzz/fuzz_support.h"

#include <boost/filesystem/operations.hpp>

#include <exception>

namespace {

namespace fs = boost::filesystem;

struct Share {
    Share()
    {
        fs::create_directories(folder / "share/folder");
        fs::create_directories(folder / "outside");
        TestSupport::WriteFile(folder / "share/folder/file.txt", "in the share");
        fs::create_directory_symlink(folder / "outside", folder / "share/folder/escape");
    }
    TestSupport::TempDir folder;
    const std::string root = folder / "share";
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Share share;
    fs::path resolved;
    try {
        resolved = Veltrane::Applications::ServerHost::ResolveInsideShare(share.root, FuzzSupport::AsText(data, size));
    } catch (const std::exception&) {
        return 0;
    }
    const std::string text = resolved.string();
    FuzzSupport::Expect(text == share.root || text.compare(0, share.root.size() + 1, share.root + "/") == 0,
                        "a resolved path starts with the share's folder");
    for (const fs::path& component : fs::path(text.substr(share.root.size())))
        FuzzSupport::Expect(component != "..", "a resolved path has no '..' component");
    const std::string link = share.root + "/folder/escape";
    FuzzSupport::Expect(text != link && text.compare(0, link.size() + 1, link + "/") != 0,
                        "a resolved path does not go through the link");
    return 0;
}
