/*
 * Makes a uniquely named folder that lives as long as its TempDir, and writes and reads whole
 * files as raw bytes.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace TestSupport {

TempDir::TempDir()
{
    const char* root = std::getenv("VELTRANE_TEST_TMPDIR");
    // An empty variable counts as unset.
    fs::path base = root != nullptr && *root != '\0' ? fs::path(root) : fs::temp_directory_path();
    fs::create_directories(base);
    std::string pattern = (base / "veltrane-test-XXXXXX").string();
    // mkdtemp replaces the six X in place, so it needs a writable, null-terminated copy of the
    // pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed under " + base.string());
    path_ = buffer.data();
}

TempDir::~TempDir()
{
    // With an error code passed in, a failed removal is reported here instead of thrown from the
    // destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace TestSupport
