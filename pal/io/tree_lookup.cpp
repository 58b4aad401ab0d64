#include "pal/io/tree_lookup.h"

#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_map>
#include <utility>

namespace Pal::IO {

namespace fs = boost::filesystem;

namespace {

// The most folders one lookup keeps. Past them it still answers alike,
// resolving the rest of each path anew, so a hostile list of paths cannot
// make it hold without bound.
constexpr std::size_t MostFolders = 262144;

bool IsMissing(int error)
{
    return error == ENOENT || error == ENOTDIR;
}

PathStatus StatusFrom(const struct stat& status)
{
    PathStatus result;
    result.exists = true;
    result.isFile = S_ISREG(status.st_mode);
    result.size = result.isFile ? static_cast<std::int64_t>(status.st_size) : 0;
    result.lastWriteSeconds = static_cast<std::int64_t>(status.st_mtime);
    return result;
}

// Component by component, so "/share-other" is not inside "/share".
bool StartsWithComponents(const fs::path& root, const fs::path& path)
{
    auto inner = path.begin();
    for (auto outer = root.begin(); outer != root.end(); ++outer, ++inner) {
        if (inner == path.end() || *inner != *outer)
            return false;
    }
    return true;
}

// Where a path leads so far, as resolving every link on the way gives it;
// a missing tail is taken as it reads.
struct Step {
    fs::path resolved;
    bool exists = false;
    bool inside = false;
    // A status could not be read for another reason than a missing entry
    // (a loop of links, a name too long): nothing at or below it is inside.
    bool broken = false;
    PathStatus status;
};

} // namespace

Pal::Time::UtcDateTime PathStatus::GetLastWriteTime() const
{
    return Pal::Time::UtcDateTime(Pal::Time::DateTimeDetail::FromWholeSeconds(lastWriteSeconds));
}

PathStatus GetPathStatus(const fs::path& path)
{
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0)
        return PathStatus();
    return StatusFrom(status);
}

struct TreeLookup::Impl {
    struct Folder {
        Step step;
        std::unordered_map<std::string, std::unique_ptr<Folder>> children;
    };

    fs::path root; // resolved
    Folder top;
    std::size_t folders = 0;
    // The folder whose entries were looked up last, held open so that each
    // entry costs the system a look-up of its own name only.
    const Folder* openFolder = nullptr;
    int openDescriptor = -1;

    ~Impl() { CloseFolder(); }

    void CloseFolder()
    {
        if (openDescriptor >= 0)
            ::close(openDescriptor);
        openDescriptor = -1;
        openFolder = nullptr;
    }

    // -1 when the folder cannot be opened; its entries are then looked up
    // by their whole path.
    int DescriptorOf(const Folder& folder)
    {
        if (openFolder != &folder) {
            CloseFolder();
            openDescriptor = ::open(folder.step.resolved.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            openFolder = &folder;
        }
        return openDescriptor;
    }

    // The last step of a path: the entry of that name in a folder that is
    // kept (or none).
    Result Leaf(const Folder* folder, const Step& parent, const std::string& name)
    {
        if (parent.broken || !parent.exists || folder == nullptr)
            return Finish(Next(parent, name));
        const int descriptor = DescriptorOf(*folder);
        struct stat status {};
        const int read = descriptor >= 0 ? ::fstatat(descriptor, name.c_str(), &status, AT_SYMLINK_NOFOLLOW)
                                         : ::lstat((parent.resolved / name).c_str(), &status);
        if (read != 0) {
            if (!IsMissing(errno))
                return Result();
            return Result{parent.inside || StartsWithComponents(root, parent.resolved / name), PathStatus()};
        }
        if (S_ISLNK(status.st_mode))
            return Finish(Next(parent, name));
        return Result{parent.inside || StartsWithComponents(root, parent.resolved / name), StatusFrom(status)};
    }

    static Result Finish(const Step& leaf) { return Result{leaf.inside && !leaf.broken, leaf.status}; }

    // The step from a folder to the entry of that name in it.
    Step Next(const Step& parent, const std::string& name) const
    {
        Step next;
        if (parent.broken) {
            next.broken = true;
            return next;
        }
        next.resolved = parent.resolved / name;
        // A plain name below a folder inside the root stays inside.
        const auto inside = [&] { return parent.inside || StartsWithComponents(root, next.resolved); };
        if (!parent.exists) {
            next.inside = inside();
            return next;
        }
        struct stat status {};
        if (::lstat(next.resolved.c_str(), &status) != 0) {
            next.broken = !IsMissing(errno);
            next.inside = !next.broken && inside();
            return next;
        }
        if (!S_ISLNK(status.st_mode)) {
            next.exists = true;
            next.inside = inside();
            next.status = StatusFrom(status);
            return next;
        }
        boost::system::error_code error;
        fs::path target = fs::canonical(next.resolved, error);
        struct stat targetStatus {};
        if (error || ::stat(target.c_str(), &targetStatus) != 0) {
            // A link that leads nowhere is a name taken as it reads.
            next.broken = error && !IsMissing(error.value());
            next.inside = !next.broken && inside();
            return next;
        }
        next.resolved = std::move(target);
        next.exists = true;
        next.inside = StartsWithComponents(root, next.resolved);
        next.status = StatusFrom(targetStatus);
        return next;
    }
};

TreeLookup::TreeLookup(const fs::path& root) : impl_(std::make_unique<Impl>())
{
    boost::system::error_code error;
    impl_->root = fs::canonical(root, error);
    Step& top = impl_->top.step;
    top.resolved = impl_->root;
    top.broken = static_cast<bool>(error);
    top.exists = !top.broken;
    top.inside = !top.broken;
}

TreeLookup::~TreeLookup() = default;

boost::optional<TreeLookup::Result> TreeLookup::Look(const std::string& relativePath)
{
    if (relativePath.empty() || relativePath.front() == '/' || relativePath.find('\\') != std::string::npos)
        return boost::none;
    Impl& impl = *impl_;
    Impl::Folder* folder = &impl.top; // null once past the folders kept
    Step beyond;
    const Step* at = &impl.top.step;
    for (std::size_t start = 0;;) {
        const std::size_t slash = relativePath.find('/', start);
        const std::size_t end = slash == std::string::npos ? relativePath.size() : slash;
        std::string name = relativePath.substr(start, end - start);
        if (name.empty() || name == "." || name == "..")
            return boost::none;
        if (slash == std::string::npos)
            return impl.Leaf(folder, *at, name);
        if (folder != nullptr) {
            const auto found = folder->children.find(name);
            if (found != folder->children.end()) {
                folder = found->second.get();
                at = &folder->step;
            } else if (impl.folders < MostFolders) {
                auto child = std::make_unique<Impl::Folder>();
                child->step = impl.Next(*at, name);
                Impl::Folder* kept = child.get();
                folder->children.emplace(std::move(name), std::move(child));
                ++impl.folders;
                folder = kept;
                at = &kept->step;
            } else {
                beyond = impl.Next(*at, name);
                folder = nullptr;
                at = &beyond;
            }
        } else {
            beyond = impl.Next(beyond, name);
        }
        start = end + 1;
    }
}

} // namespace Pal::IO
