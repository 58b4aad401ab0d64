// Names the server would not give back, in a listing or a download, are
// refused before anything is written: by the upload, the folder creation
// and the rename alike, with a failure that names the entry.

#include "direct_requests.h"
#include "pal/text/peer_text.h"
#include "support/failure_text.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <string>
#include <vector>

namespace {

using namespace ServerTest;
namespace fs = boost::filesystem;

const std::string Refused = "Cannot store ";

struct NameCase {
    std::string name;
    std::string failure; // after Refused and the quoted entry; empty: the name is stored
};

// The part-file suffix has 14 bytes, and a name at most 255.
std::vector<NameCase> Names()
{
    const std::string characters = ": a name may not hold '\"', '<', '>' or '|'";
    const std::string longest = ": a name may have at most 241 bytes, to hold the suffix \".veltrane_part\"";
    return {
        {"say \"hi\"", characters},
        {"a<b", characters},
        {"a>b", characters},
        {"a|b", characters},
        {"x.veltrane_part", ": a name may not end in \".veltrane_part\""},
        {std::string(242, 'n'), longest},
        {std::string(255, 'n'), longest},
        {"r\xE9sum\xE9", ": a name must be valid UTF-8"},
        {std::string(241, 'n'), ""},
        {"r\xC3\xA9sum\xC3\xA9 & co", ""},
        {"a..b", ""},
    };
}

// The entry as a failure names it: bytes that are no text written as
// "\xHH", at most 256 bytes of it, then quoted.
std::string Quoted(const std::string& entry)
{
    std::string shown;
    for (const char c : entry)
        shown += static_cast<unsigned char>(c) == 0xE9 ? std::string("\\xE9") : std::string(1, c);
    std::string text = "\"";
    for (const char c : Pal::PeerText::Cut(shown)) {
        if (c == '"' || c == '&')
            text += '&';
        text += c;
    }
    return text + "\"";
}

class StoredNames : public DirectRequests {
protected:
    StoredNames() { TestSupport::WriteFile(share + "/file", "stays"); }

    // Everything in the share, below its folder.
    std::vector<std::string> ShareContents() const
    {
        std::vector<std::string> entries;
        for (fs::recursive_directory_iterator it(share); it != fs::recursive_directory_iterator(); ++it)
            entries.push_back(it->path().string().substr(share.size() + 1));
        std::sort(entries.begin(), entries.end());
        return entries;
    }

    const std::string share = host.SharePath("Files");
};

TEST_F(StoredNames, AnUploadOfANameThatCouldNotBeGivenBackIsRefusedBeforeAnythingIsWritten)
{
    for (const NameCase& c : Names()) {
        for (const bool folder : {false, true}) {
            const std::vector<std::string> before = ShareContents();
            const std::size_t started = host.CountCalls("WriteTransferStart");
            auto upload = NewRequest<Control::UploadRequest>();
            upload.mountPoint = "Files";
            upload.fileInformations.emplace_back("dir/ok.txt", 5, 0644, Pal::Time::UtcDateTime(), false);
            upload.fileInformations.emplace_back("dir/" + c.name, folder ? 0 : 5, 0644, Pal::Time::UtcDateTime(),
                                                 folder);
            const std::string failure = FailureFor(TestSupport::Alice, Control::WriteUploadRequest(upload));
            if (c.failure.empty()) {
                // Accepted: only the missing session stops it here.
                EXPECT_EQ(failure.rfind("Session not found", 0), 0u) << c.name << ": " << failure;
                continue;
            }
            EXPECT_EQ(failure, Refused + Quoted("dir/" + c.name) + c.failure) << c.name;
            EXPECT_EQ(host.CountCalls("WriteTransferStart"), started) << c.name;
            EXPECT_EQ(ShareContents(), before) << c.name;
        }
    }
}

TEST_F(StoredNames, AFolderIsNeitherMadeNorRenamedToSuchAName)
{
    for (const NameCase& c : Names()) {
        auto create = NewRequest<Control::CreateDirectoryRequest>();
        create.mountPoint = "Files";
        create.relativePath = "made/" + c.name;
        auto rename = NewRequest<Control::RenameFileOrDirectoryRequest>();
        rename.mountPoint = "Files";
        rename.fromRelative = "file";
        rename.toRelative = c.name;
        if (c.failure.empty()) {
            EXPECT_EQ(FailureFor(TestSupport::Alice, Control::WriteCreateDirectoryRequest(create)), "<no failure>");
            EXPECT_TRUE(fs::is_directory(share + "/made/" + c.name)) << c.name;
            EXPECT_EQ(FailureFor(TestSupport::Alice, Control::WriteRenameFileOrDirectoryRequest(rename)),
                      "<no failure>");
            rename.fromRelative = c.name;
            rename.toRelative = "file";
            EXPECT_EQ(FailureFor(TestSupport::Alice, Control::WriteRenameFileOrDirectoryRequest(rename)),
                      "<no failure>");
            continue;
        }
        host.ClearCalls();
        EXPECT_EQ(FailureFor(TestSupport::Alice, Control::WriteCreateDirectoryRequest(create)),
                  Refused + Quoted("made/" + c.name) + c.failure);
        EXPECT_EQ(FailureFor(TestSupport::Alice, Control::WriteRenameFileOrDirectoryRequest(rename)),
                  Refused + Quoted(c.name) + c.failure);
        EXPECT_EQ(host.CountCalls("CreateDirectory"), 0u) << c.name;
        EXPECT_EQ(host.CountCalls("RenameFileOrDirectory"), 0u) << c.name;
    }
    EXPECT_EQ(TestSupport::ReadFile(share + "/file"), "stays");
}

// A name that a listing leaves out, put into the share by other means:
// a download of a tree that holds it, or of the entry itself, is refused
// before anything is sent, naming the entry by its path in the download;
// the names of the folders above what is downloaded are not judged.
TEST_F(StoredNames, ADownloadHoldingANameThatCannotBeGivenBackIsRefusedNamingIt)
{
    const std::string characters = ": a name may not hold '\"', '<', '>' or '|'";
    const std::vector<NameCase> unsendable = {
        {"say \"hi\"", characters},
        {"a<b", characters},
        {"a|b", characters},
        {"tab\tname", ": a name may not hold control characters"},
        {"r\xE9sum\xE9", ": a name must be valid UTF-8"},
    };
    const auto download = [&](const std::string& path) {
        auto request = NewRequest<Control::DownloadPart1Request>();
        request.mountPoint = "Files";
        request.paths = {path};
        request.isRecursive = true;
        const std::string failure = FailureFor(TestSupport::Alice, Control::WriteDownloadPart1Request(request));
        // Accepted: only the missing session stops it here.
        return failure.rfind("Session not found", 0) == 0 ? std::string("accepted") : failure;
    };
    for (const NameCase& c : unsendable) {
        fs::remove_all(share + "/tree");
        TestSupport::WriteFile(share + "/tree/ok.txt", "ok");
        TestSupport::WriteFile(share + "/tree/sub/" + c.name, "odd");
        const std::string shown = Pal::StringUtils::ReplaceAll(Quoted("tree/sub/" + c.name), "\t", "\\x09");
        EXPECT_EQ(download("tree"), "Cannot send " + shown + c.failure) << c.name;
        fs::remove(share + "/tree/sub/" + c.name);
        fs::create_directories(share + "/tree/sub/" + c.name + "/in");
        EXPECT_EQ(download("tree"), "Cannot send " + shown + c.failure) << c.name << " (a folder)";
        // The request's own path passes the server's checks of a path, which
        // refuse control characters.
        if (c.name.find('\t') != std::string::npos)
            continue;
        TestSupport::WriteFile(share + "/tree/sub/" + c.name + "/in/fine.txt", "fine");
        EXPECT_EQ(download("tree/sub/" + c.name + "/in"), "accepted") << c.name;
    }
    // Hidden, it is left out as every hidden name is.
    fs::remove_all(share + "/tree");
    TestSupport::WriteFile(share + "/tree/ok.txt", "ok");
    TestSupport::WriteFile(share + "/tree/.a|b", "hidden");
    EXPECT_EQ(download("tree"), "accepted");
}

TEST_F(StoredNames, WhatIsAlreadyStoredStaysReachable)
{
    // A name given to the share's folder by other means: renamed away from,
    // and removed, as before.
    TestSupport::WriteFile(share + "/a|b", "old");
    auto rename = NewRequest<Control::RenameFileOrDirectoryRequest>();
    rename.mountPoint = "Files";
    rename.fromRelative = "a|b";
    rename.toRelative = "a-b";
    EXPECT_EQ(FailureFor(TestSupport::Alice, Control::WriteRenameFileOrDirectoryRequest(rename)), "<no failure>");
    EXPECT_EQ(TestSupport::ReadFile(share + "/a-b"), "old");
    TestSupport::WriteFile(share + "/x.veltrane_part", "part");
    auto remove = NewRequest<Control::RemoveFilesOrDirectoriesRequest>();
    remove.mountPoint = "Files";
    remove.relativePaths = {"x.veltrane_part"};
    EXPECT_EQ(FailureFor(TestSupport::Alice, Control::WriteRemoveFilesOrDirectoriesRequest(remove)), "<no failure>");
    EXPECT_FALSE(fs::exists(share + "/x.veltrane_part"));
}

} // namespace
