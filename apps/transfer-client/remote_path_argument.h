#pragma once

#include <string>

namespace Veltrane::Applications::DornavellCopy {

// One source or destination word of the command line: a local path, or a
// remote path "[<user>@]<hostname>:[<path>]".
class RemotePathArgument {
public:
    // Fails with "Must specify a path." for an empty text, "Missing
    // hostname." for ":x", "Missing username." for "@host:x" and "Remote
    // paths should never contain '..'." for a remote path with a ".."
    // component.
    explicit RemotePathArgument(const std::string& text);

    // Remote exactly when a remote path was given ("None" for "user@host").
    bool IsRemote() const { return !remotePath_.empty(); }

    // Local: the word with '\' as '/'. Remote: the remote path without
    // trailing separators, "/" when empty.
    const std::string& GetPath() const { return path_; }
    const std::string& GetUserName() const { return userName_; }
    const std::string& GetHostName() const { return hostName_; }
    // The text after the first ':' with '\' as '/'.
    const std::string& GetRemotePath() const { return remotePath_; }

    // A frame of an expanded frame sequence keeps the other fields.
    void SetPath(const std::string& path) { path_ = path; }

private:
    void Parse(const std::string& text);
    void Normalize(const std::string& text);

    std::string path_;
    std::string userName_;
    std::string hostName_;
    std::string remotePath_;
};

} // namespace Veltrane::Applications::DornavellCopy
