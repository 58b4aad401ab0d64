// What one large file-difference request costs the server and every other
// session: the server core runs in this process on the in-memory test host,
// in a network namespace of its own; one session asks which of many files
// differ while another lists the share every 50 ms. See README.md.

// The test host and its helpers need no test framework; they are compiled
// in here so the benchmark links the engine library alone.
#include "support/private_network.cpp"
#include "support/temp_dir.cpp"
#include "support/test_server_host.cpp"

#include "core/common/rpc/envelope.h"
#include "core/common/rpc/message_reader.h"
#include "core/common/rpc/packaged_result.h"
#include "core/common/rpc/protocol/control/control_messages.h"
#include "core/common/rpc/version.h"
#include "pal/io/file_operations.h"


#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace Control = Veltrane::Core::Common::Rpc::Protocol::Control;
namespace Rpc = Veltrane::Core::Common::Rpc;
namespace IO = Veltrane::Core::Types::IO;

struct Options {
    int entries = 300000;
    int perFolder = 100;
};

// Fills options from the command line and returns false for an unknown option, a missing value or
// a value below 1. The lower bound matters for more than sense: main divides by perFolder and
// takes remainders of it, so a zero must not get through. Text that is no number reads as 0 in
// atoi and is refused the same way.
bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // An option that stands last has no value after it, so it fails this test and ends in the
        // refusing branch.
        if ((option == "--entries" || option == "--per-folder") && i + 1 < argc) {
            const int value = std::atoi(argv[++i]);
            if (value < 1)
                return false;
            (option == "--entries" ? options.entries : options.perFolder) = value;
        } else {
            return false;
        }
    }
    return true;
}

double Seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// A logged-in control connection whose reads wait up to five minutes.
class Session {
public:
    explicit Session(const TestSupport::TestUser& user)
        : stream_(Pal::Network::SslStream::ConnectClient(NetworkTest::ConnectedClientSocket(30303, "127.0.0.1", 300000),
                                                        "", ""))
    {
        // The login goes through Exchange, which throws on a failure answer, so a Session that was
        // constructed is logged in.
        Control::AuthenticationRequest login;
        Control::SetNewRequestHeader(login);
        login.username = user.name;
        login.cleartextPassword = user.password;
        login.softwareVersionText = Rpc::GetProductVersionString();
        login.clientApplicationID = Veltrane::Core::Types::Identifiers::ClientApplicationID::NewID();
        Exchange(Control::WriteAuthenticationRequest(login));
    }

    // The answer's payload text; a failure answer throws.
    std::string Exchange(const std::string& request)
    {
        stream_.Write(request);
        const std::string text = Rpc::ReadEntireXmlMessage(stream_);
        // PackagedResult takes its text by move, while the caller gets the untouched text back,
        // hence the copy.
        std::string copy = text;
        Rpc::PackagedResult result(std::move(copy));
        Rpc::ThrowIfException(result.GetPayload());
        return text;
    }

private:
    Pal::Network::SslStream stream_;
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::cout << "file_difference_bench [--entries <count, default 300000>] [--per-folder <count, default 100>]\n";
        return 1;
    }
    if (!TestSupport::EnterPrivateNetwork()) {
        std::cerr << "A network namespace of its own is needed (run as root)." << std::endl;
        return 1;
    }
    TestSupport::TestServerHost host;
    // Declared after the host and before the sessions: destruction runs in reverse, so the
    // sessions close first, then the server stops, and the host it uses goes last.
    TestSupport::RunningTestServer server(host);

    // Every folder exists; every second file exists and matches, so half of
    // the answers are "differs".
    const std::string share = host.SharePath("Files");
    constexpr std::int64_t Seconds1970 = 1600000000;
    const auto time = Pal::Time::UtcDateTime::FromWholeSeconds(Seconds1970);
    Control::ResolveFileDifferenceRequest request;
    Control::SetNewRequestHeader(request);
    request.mountPoint = "Files";
    const auto making = Clock::now();
    for (int i = 0; i < options.entries; ++i) {
        // With the defaults, entry 12345 lies in folder 12345 / 100 = 123 and part 123 / 100 = 1,
        // which gives "tree/part 1/folder 123/file 12345.dat". A part thus holds at most 100
        // folders.
        const std::string folder = "tree/part " + std::to_string(i / options.perFolder / 100) + "/folder " +
                                   std::to_string(i / options.perFolder);
        const std::string path = folder + "/file " + std::to_string(i) + ".dat";
        // The first entry of a folder makes it, before a file is written into it; entry 12300
        // makes folder 123.
        if (i % options.perFolder == 0)
            Pal::IO::FileSystem::MakeDirectory(boost::filesystem::path(share + "/" + folder));
        if (i % 2 == 0) {
            std::ofstream(share + "/" + path) << "x";
            // The temporary stream above is closed at the end of its statement, so the byte is on
            // file before the time is set. A later flush would move the time on, and the file
            // would no longer match its entry.
            Pal::IO::FileSystem::SetLastWriteTime(share + "/" + path, Seconds1970);
        }
        // Length 1 and this time are what the even files were given above; the odd entries name a
        // file that was not made.
        request.fileInformations.emplace_back(path, 1, 0644, time, false);
    }
    // The text is built before any session connects, so its cost falls under the printed
    // preparation time and not under the measured answer.
    const std::string text = Control::WriteResolveFileDifferenceRequest(request);
    std::cout << options.entries << " entries in folders of " << options.perFolder << ", a request of "
              << text.size() / 1000000.0 << " MB (share made in " << Seconds(Clock::now() - making) << " s)"
              << std::endl;

    Session asking(TestSupport::Alice);
    Session listing(TestSupport::Administrator);
    auto list = Control::ListFileOrDirectoryRequest();
    Control::SetNewRequestHeader(list);
    list.mountPoint = "Files";
    const std::string listText = Control::WriteListFileOrDirectoryRequest(list);
    // One listing while the other session is logged in but idle gives the figure to compare the
    // later ones with.
    const auto quiet = Clock::now();
    listing.Exchange(listText);
    const double quietListing = Seconds(Clock::now() - quiet);

    std::atomic<bool> answered{false};
    Clock::duration slowest{};
    int listings = 0;
    // From here until the join, the listing session, slowest and listings belong to this thread
    // alone; main reads the two results only after the join. That is why answered is the one
    // atomic among them.
    std::thread other([&] {
        while (!answered) {
            const auto start = Clock::now();
            listing.Exchange(listText);
            slowest = std::max(slowest, Clock::now() - start);
            ++listings;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const auto start = Clock::now();
    Rpc::PackagedResult result(asking.Exchange(text));
    // Taken before the join, so a listing still under way does not lengthen the measured answer.
    const double seconds = Seconds(Clock::now() - start);
    answered = true;
    other.join();
    const auto response = Control::ReadResolveFileDifferenceResponse(result.GetPayload());
    std::cout << "answered in " << seconds << " s, " << response->fileDifferenceDataList.size() << " differ"
              << std::endl;
    std::cout << "the other session's listing: " << quietListing * 1000 << " ms alone, slowest of " << listings
              << " meanwhile " << Seconds(slowest) * 1000 << " ms" << std::endl;
    return 0;
}
