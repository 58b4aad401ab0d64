#pragma once

#include <string>

namespace TestSupport {

// A fresh folder on a disk file system, removed with everything in it when
// the object goes. Lives under $VELTRANE_TEST_TMPDIR (set by CTest to a
// folder of the build tree) or else the system's temporary folder.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    // Path() joined with a relative name.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Writes the bytes to the file, creating the folders above it.
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

} // namespace TestSupport
