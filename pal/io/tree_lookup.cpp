#include "pal/io/tree_lookup.h"

#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Pal::IO {

namespace fs = boost::filesystem;

namespace {

// The most folders one lookup keeps. Past them it still answers alike,
// resolving the rest of each path anew, so a hostile list of paths cannot
// make it hold without bound.
constexpr std::size_t MostFolders = 262144;
constexpr std::size_t NotTowardRoot = std::numeric_limits<std::size_t>::max();
// The most links the system follows to resolve one path, those inside the
// links' own texts included (Linux's MAXSYMLINKS); past them the path
// fails as a loop (ELOOP).
constexpr std::size_t MostLinks = 40;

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

// Where names lead from a folder, resolved one name at a time as the
// system resolves a path, with every link it follows counted.
struct Resolution {
    fs::path path; // no link on its way
    int error = 0; // why a name could not be resolved; ELOOP past MostLinks
    std::size_t links = 0;
};

// The names of a path's text, last first.
void PushNames(const std::string& text, std::vector<std::string>& pending)
{
    std::size_t end = text.size();
    while (end > 0) {
        const std::size_t slash = text.rfind('/', end - 1);
        const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
        if (end > start)
            pending.push_back(text.substr(start, end - start));
        end = slash == std::string::npos ? 0 : slash;
    }
}

// `names` from `folder`, which has no link on its way, counting on from
// the links already followed to reach it.
Resolution ResolveNames(fs::path folder, const std::string& names, std::size_t links)
{
    Resolution result{std::move(folder), 0, links};
    std::vector<std::string> pending;
    PushNames(names, pending);
    while (!pending.empty()) {
        const std::string name = std::move(pending.back());
        pending.pop_back();
        if (name == ".")
            continue;
        if (name == "..") {
            if (result.path.has_relative_path())
                result.path = result.path.parent_path();
            continue;
        }
        fs::path next = result.path / name;
        struct stat status {};
        if (::lstat(next.c_str(), &status) != 0) {
            result.error = errno;
            return result;
        }
        if (S_ISLNK(status.st_mode)) {
            if (++result.links > MostLinks) {
                result.error = ELOOP;
                return result;
            }
            std::vector<char> text(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : PATH_MAX) + 1);
            const ssize_t length = ::readlink(next.c_str(), text.data(), text.size());
            if (length <= 0 || static_cast<std::size_t>(length) >= text.size()) {
                result.error = length < 0 ? errno : length == 0 ? ENOENT : ENAMETOOLONG;
                return result;
            }
            const std::string target(text.data(), static_cast<std::size_t>(length));
            if (target.front() == '/')
                result.path = "/";
            PushNames(target, pending);
            continue;
        }
        if (!S_ISDIR(status.st_mode) && !pending.empty()) {
            result.error = ENOTDIR;
            return result;
        }
        result.path = std::move(next);
    }
    return result;
}

// A descriptor, closed when it goes.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    Descriptor(Descriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            Close();
            descriptor_ = std::exchange(other.descriptor_, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { Close(); }

    int Get() const { return descriptor_; }

private:
    void Close()
    {
        if (descriptor_ >= 0)
            ::close(descriptor_);
        descriptor_ = -1;
    }

    int descriptor_ = -1;
};

// A folder to look entries up in, by a descriptor that follows no link.
int OpenFolder(int parent, const char* name)
{
    return ::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int OpenFolder(const fs::path& path)
{
    return ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Where a path leads so far, as resolving every link on the way gives it;
// a missing tail is taken as it reads. No step holds its path: a step
// below a folder is that folder's path and its own name, so that a deep
// path costs memory and time linear in its length.
struct Step {
    bool exists = false;
    bool directory = false;
    bool inside = false;
    // A status could not be read for another reason than a missing entry
    // (a loop of links, a name too long): nothing at or below it is inside.
    bool broken = false;
    // The links the system follows to resolve the path up to here.
    std::size_t links = 0;
    // Outside the root, a folder on the way to it: how many of the root's
    // components its resolved path is. A plain name below it is inside only
    // where it completes the root.
    std::size_t towardRoot = NotTowardRoot;
    PathStatus status;

    // The entries below it can be asked for.
    bool IsOpenable() const { return exists && directory && !broken; }
};

} // namespace

Pal::Time::UtcDateTime PathStatus::GetLastWriteTime() const
{
    return Pal::Time::UtcDateTime::FromWholeSeconds(lastWriteSeconds);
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
        // The resolved path of a folder reached through a link; the folders
        // below it are that path and their names.
        std::unique_ptr<fs::path> target;
        std::unordered_map<std::string, std::unique_ptr<Folder>> children;
    };

    fs::path root; // resolved
    std::vector<std::string> rootComponents;
    Folder top;
    std::size_t folders = 0;
    // The folder whose entries were looked up last, held open so that each
    // entry costs the system a look-up of its own name only.
    const Folder* openFolder = nullptr;
    Descriptor openDescriptor;

    // How far toward the root a plain name below the step leads.
    std::size_t TowardRoot(const Step& parent, const std::string& name) const
    {
        const std::size_t at = parent.towardRoot;
        if (at >= rootComponents.size() || rootComponents[at] != name)
            return NotTowardRoot;
        return at + 1;
    }

    // How far toward the root a resolved path lies: the number of the
    // root's leading components it is, or none.
    std::size_t TowardRoot(const fs::path& resolved) const
    {
        std::size_t count = 0;
        for (const fs::path& component : resolved) {
            if (count >= rootComponents.size() || component.string() != rootComponents[count])
                return NotTowardRoot;
            ++count;
        }
        return count;
    }

    static Result Finish(const Step& leaf) { return Result{leaf.inside && !leaf.broken, leaf.status}; }

    // The step from a folder to the entry of that name in it. descriptor:
    // the folder's when it is openable (-1: its entries are looked up by
    // their path); location gives the entry's path as it reads, made only
    // where a link or a folder without descriptor needs it. A link's
    // resolved path goes to target.
    template <typename Location>
    Step Next(const Step& parent, int descriptor, const std::string& name, const Location& location,
              fs::path* target) const
    {
        Step next;
        if (parent.broken) {
            next.broken = true;
            return next;
        }
        const std::size_t toward = TowardRoot(parent, name);
        // A plain name below a folder inside the root stays inside.
        const bool inside = parent.inside || toward == rootComponents.size();
        // Nothing is below a missing entry or one that is no folder.
        if (!parent.IsOpenable()) {
            next.inside = inside;
            return next;
        }
        struct stat status {};
        const int read = descriptor >= 0 ? ::fstatat(descriptor, name.c_str(), &status, AT_SYMLINK_NOFOLLOW)
                                         : ::lstat(location().c_str(), &status);
        if (read != 0) {
            next.broken = !IsMissing(errno);
            next.inside = !next.broken && inside;
            return next;
        }
        next.links = parent.links;
        if (!S_ISLNK(status.st_mode)) {
            next.exists = true;
            next.directory = S_ISDIR(status.st_mode);
            next.inside = inside;
            next.towardRoot = inside ? NotTowardRoot : toward;
            next.status = StatusFrom(status);
            return next;
        }
        // The entry's folder has no link on its way: only the link itself,
        // and the links in its text, add to the links of the path.
        Resolution resolution = ResolveNames(location().parent_path(), name, parent.links);
        fs::path resolved = std::move(resolution.path);
        struct stat targetStatus {};
        if (resolution.error != 0 || ::stat(resolved.c_str(), &targetStatus) != 0) {
            // A link that leads nowhere is a name taken as it reads; one
            // past the links the system follows is a loop.
            next.broken = resolution.error != 0 && !IsMissing(resolution.error);
            next.inside = !next.broken && inside;
            return next;
        }
        next.links = resolution.links;
        next.exists = true;
        next.directory = S_ISDIR(targetStatus.st_mode);
        next.inside = StartsWithComponents(root, resolved);
        next.towardRoot = next.inside ? NotTowardRoot : TowardRoot(resolved);
        next.status = StatusFrom(targetStatus);
        *target = std::move(resolved);
        return next;
    }

    // One path's way down from the root: where it is, the folder kept for
    // it (none past the folders kept), and a descriptor of that folder,
    // opened where an entry below it is asked for.
    class Walk {
    public:
        Walk(Impl& impl, const std::string& path)
            : impl_(impl), path_(path), folder_(&impl.top), step_(impl.top.step), base_(impl.top.target.get())
        {
        }

        // Into the folder named by path_[start, end).
        void Enter(std::string&& name, std::size_t end)
        {
            if (folder_ != nullptr) {
                const auto found = folder_->children.find(name);
                if (found != folder_->children.end()) {
                    folder_ = found->second.get();
                    step_ = folder_->step;
                    if (folder_->target)
                        SetBase(folder_->target.get(), end);
                    end_ = end;
                    opened_ = false;
                    return;
                }
            }
            fs::path target;
            const int descriptor = DescriptorIfNeeded();
            const Step next = impl_.Next(step_, descriptor, name, [&] { return PathUpTo(end); }, &target);
            // The folder's own descriptor, while its parent's is at hand.
            Descriptor opened;
            if (next.IsOpenable())
                opened = Descriptor(!target.empty()  ? OpenFolder(target)
                                    : descriptor >= 0 ? OpenFolder(descriptor, name.c_str())
                                                      : OpenFolder(PathUpTo(end)));
            // Below a folder that is missing or no folder, every name is
            // answered without the system and kept no more: a path of many
            // missing names costs no memory for them.
            if (folder_ != nullptr && step_.IsOpenable() && impl_.folders < MostFolders) {
                auto child = std::make_unique<Folder>();
                child->step = next;
                if (!target.empty())
                    child->target = std::make_unique<fs::path>(std::move(target));
                Folder* kept = child.get();
                folder_->children.emplace(std::move(name), std::move(child));
                ++impl_.folders;
                folder_ = kept;
                if (kept->target)
                    SetBase(kept->target.get(), end);
            } else {
                folder_ = nullptr;
                if (!target.empty()) {
                    beyondBase_ = std::move(target);
                    SetBase(&beyondBase_, end);
                }
            }
            step_ = next;
            end_ = end;
            own_ = std::move(opened);
            descriptor_ = own_.Get();
            opened_ = true;
        }

        // The entry named by path_[start, end of path).
        Result Leaf(const std::string& name)
        {
            fs::path target;
            const int descriptor = DescriptorIfNeeded();
            const Result result =
                Finish(impl_.Next(step_, descriptor, name, [&] { return PathUpTo(path_.size()); }, &target));
            // Kept open for the next entries of the same folder.
            if (folder_ != nullptr && descriptor >= 0 && own_.Get() == descriptor) {
                impl_.openDescriptor = std::move(own_);
                impl_.openFolder = folder_;
            }
            return result;
        }

    private:
        void SetBase(const fs::path* base, std::size_t end)
        {
            base_ = base;
            baseStart_ = end + 1;
        }

        // The resolved folder of base_ and the names after it, up to end.
        fs::path PathUpTo(std::size_t end) const
        {
            return end > baseStart_ ? *base_ / path_.substr(baseStart_, end - baseStart_) : *base_;
        }

        // The current folder's descriptor when its entries can be asked
        // for; -1 when it cannot be opened, or when there is nothing to ask.
        int DescriptorIfNeeded()
        {
            if (!step_.IsOpenable())
                return -1;
            if (!opened_) {
                opened_ = true;
                if (folder_ != nullptr && folder_ == impl_.openFolder) {
                    descriptor_ = impl_.openDescriptor.Get();
                } else {
                    own_ = Descriptor(OpenFolder(PathUpTo(end_)));
                    descriptor_ = own_.Get();
                }
            }
            return descriptor_;
        }

        Impl& impl_;
        const std::string& path_;
        Folder* folder_;
        Step step_;
        const fs::path* base_;
        std::size_t baseStart_ = 0;
        std::size_t end_ = 0;
        fs::path beyondBase_; // a link's target past the folders kept
        Descriptor own_;
        int descriptor_ = -1;
        bool opened_ = false;
    };
};

TreeLookup::TreeLookup(const fs::path& root) : impl_(std::make_unique<Impl>())
{
    // The links of the root's own path count toward those of every path
    // below it, as they do when the system resolves the whole path.
    boost::system::error_code error;
    const fs::path absolute = fs::absolute(root, error);
    Resolution resolution = ResolveNames("/", absolute.string(), 0);
    const bool unresolved = error || root.empty() || resolution.error != 0;
    impl_->root = unresolved ? fs::path() : std::move(resolution.path);
    for (const fs::path& component : impl_->root)
        impl_->rootComponents.push_back(component.string());
    impl_->top.target = std::make_unique<fs::path>(impl_->root);
    struct stat status {};
    Step& top = impl_->top.step;
    top.links = resolution.links;
    top.broken = unresolved || ::stat(impl_->root.c_str(), &status) != 0;
    top.exists = !top.broken;
    top.directory = top.exists && S_ISDIR(status.st_mode);
    top.inside = !top.broken;
    if (top.exists)
        top.status = StatusFrom(status);
}

TreeLookup::~TreeLookup() = default;

boost::optional<TreeLookup::Result> TreeLookup::Look(const std::string& relativePath)
{
    if (relativePath.empty() || relativePath.front() == '/' || relativePath.find('\\') != std::string::npos)
        return boost::none;
    Impl::Walk walk(*impl_, relativePath);
    for (std::size_t start = 0;;) {
        const std::size_t slash = relativePath.find('/', start);
        const std::size_t end = slash == std::string::npos ? relativePath.size() : slash;
        std::string name = relativePath.substr(start, end - start);
        if (name.empty() || name == "." || name == "..")
            return boost::none;
        if (slash == std::string::npos)
            return walk.Leaf(name);
        walk.Enter(std::move(name), end);
        start = end + 1;
    }
}

} // namespace Pal::IO
