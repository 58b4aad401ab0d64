// DornavellCopy as a user locked to a home share whose folder another
// program on the server swapped for a link out of the storage folder after
// the import: every request on the share is refused, the server's log names
// the share and where its folder leads, at its next start too, and nothing
// outside the storage folder is read, made, changed or removed.
#include "program_with_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using TransferClientTest::Login;
using TransferClientTest::ProcessEnd;

constexpr Login Mal{"mal", "mal's password"};

class ProgramSwappedHome : public TransferClientTest::ProgramWithServer {
protected:
    // mal, imported with the home /Files/mal, then his home swapped for a
    // link to a folder beside the storage folder.
    ProgramSwappedHome()
    {
        const std::string accounts = root_ / "accounts.csv";
        TestSupport::WriteFile(accounts, "mal,4102444800,false,true,false,false,,,/Files/mal," +
                                             std::string(Mal.password) + "\n");
        const ProcessEnd import = TestSupport::RunProgram(
            ROSTERFEED_PATH, {accounts, "--username", TransferClientTest::Administrator.name, "--password",
                              TransferClientTest::Administrator.password});
        if (import.exitCode != 0)
            throw std::runtime_error("rosterfeed failed: " + import.output + import.errors);
        TestSupport::WriteFile(elsewhere_ + "/secret.txt", "not mal's");
        fs::remove_all(home_);
        fs::create_directory_symlink(elsewhere_, home_);
        TestSupport::WriteFile(local_ / "up.txt", "mal's upload");
    }

    ProcessEnd RunAsMal(const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> words{"--nobanner"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        return Run(words, Mal);
    }

    // What the outside folder holds, each file with its bytes.
    std::vector<std::string> Elsewhere() const
    {
        std::vector<std::string> entries;
        for (const auto& entry : fs::recursive_directory_iterator(elsewhere_))
            entries.push_back(entry.path().filename().string() +
                              (entry.is_regular_file() ? "=" + TestSupport::ReadFile(entry.path().string()) : "/"));
        return entries;
    }

    const std::string home_ = server_.Storage() + "/mal";
    const std::string elsewhere_ = root_ / "elsewhere";
};

TEST_F(ProgramSwappedHome, EveryRequestOnTheShareIsRefusedAndNothingOutsideIsTouched)
{
    const std::string remote = std::string(Mal.name) + "@127.0.0.1:";
    const std::vector<std::vector<std::string>> commands = {
        {"--list", remote + "/"},
        {"-r", remote + "/secret.txt", "back"},
        {"-r", remote + "/", "back"},
        {"up.txt", remote + "/"},
        {"--mkdir", remote + "/made"},
        {"--rename", remote + "/secret.txt", "renamed.txt"},
        {"--remove", remote + "/secret.txt"},
        {"--capacity", remote + "/"},
    };
    const auto expectAllRefused = [&] {
        for (const auto& command : commands) {
            const ProcessEnd run = RunAsMal(command);
            EXPECT_EQ(run.exitCode, 1) << command.front() << ": " << run.output << run.errors;
            EXPECT_EQ(run.output.find("secret"), std::string::npos) << command.front() << ": " << run.output;
        }
        EXPECT_EQ(Elsewhere(), std::vector<std::string>{"secret.txt=not mal's"});
        EXPECT_FALSE(fs::exists(local_ / "back"));
    };
    expectAllRefused();
    const std::string leads = "The folder of share Files_mal leads outside the storage folder " + server_.Storage() +
                              ": " + home_ + " leads to " + elsewhere_;
    EXPECT_NE(server_.ServerLog().find(leads), std::string::npos) << server_.ServerLog();

    // A restart notices it, and serves the other shares as before.
    server_.Stop();
    server_.Start();
    EXPECT_NE(server_.ServerLog().find(leads + "; its requests are refused"), std::string::npos)
        << server_.ServerLog();
    expectAllRefused();
    const ProcessEnd alice = Run({"--nobanner", "--list", Remote("/Files")});
    EXPECT_EQ(alice.exitCode, 0) << alice.errors;
    EXPECT_NE(alice.output.find(" media\n"), std::string::npos) << alice.output;
}

} // namespace
