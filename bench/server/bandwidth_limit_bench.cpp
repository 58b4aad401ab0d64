// How well the server holds an account's bandwidth maximum. The server core
// runs in this process on the in-memory test host, in a network namespace of
// its own (so it needs root); the user's maximum is set for each run, and a
// client that does not pace itself (the landed data channel without a limit)
// uploads or downloads one file over TCP or the UDP transport. The receiving
// end's progress is sampled every 50 ms; each run prints its average rate
// and its worst two seconds against the limit. See README.md.

// The test host and its helpers need no test framework; they are compiled
// in here so the benchmark links the engine library alone.
#include "support/private_network.cpp"
#include "support/temp_dir.cpp"
#include "support/test_server_host.cpp"

#include "core/common/channel/pattern_file.h"
#include "core/server/data_connection.h"
#include "core/server/rate_samples.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ServerTest;
using Clock = std::chrono::steady_clock;
using Types::IO::ChannelType;
using Types::Network::BandwidthBitsPerSecond;
namespace Channel = Veltrane::Core::Common::Channel;
namespace Filer = Veltrane::Core::Common::Filer;
namespace fs = std::filesystem;

constexpr auto SampleInterval = std::chrono::milliseconds(50);
constexpr int MaximumSeconds = 50; // a session without requests ends after 60 s

// Every combination of the lists is one run, so the defaults give 3 limits x 2 channels x 2
// directions x 1 client = 12 runs. In the bool lists true stands for UDP, upload and paced.
struct Options {
    std::vector<std::int64_t> limits{16000000, 64000000, 256000000};
    std::vector<bool> udpChannels{false, true};
    std::vector<bool> uploads{true, false};
    std::vector<bool> pacedClients{false};
    int seconds = 8;
};

// "16M", "1.5G", "250000": bits per second.
bool ParseBits(const std::string& text, std::int64_t& bits)
{
    // Where the number ended in the text; whatever follows it is the unit.
    std::size_t used = 0;
    double value = 0;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        // std::stod throws when the text does not start with a number or the number is out of
        // range.
        return false;
    }
    const std::string unit = text.substr(used);
    // An unknown unit gets the scale 0, so its result of 0 bits fails the minimum below. "1.5G"
    // becomes 1.5 x 1e9 = 1500000000.
    const double scale = unit.empty() ? 1 : unit == "K" ? 1e3 : unit == "M" ? 1e6 : unit == "G" ? 1e9 : 0;
    bits = static_cast<std::int64_t>(value * scale);
    // Less than 1 Mbit/s is refused, negative values among them.
    return bits >= 1000000;
}

// An empty text gives no parts and a trailing comma adds none, but "a,,b" has an empty part in the
// middle, which the parsers of single values then refuse.
std::vector<std::string> SplitCommas(const std::string& text)
{
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, ',');)
        parts.push_back(part);
    return parts;
}

// Each value one of two words: true for the first.
bool ParseChoices(const std::vector<std::string>& values, const char* yes, const char* no, std::vector<bool>& choices)
{
    // The given values replace the defaults instead of adding to them.
    choices.clear();
    for (const std::string& value : values) {
        if (value != yes && value != no)
            return false;
        choices.push_back(value == yes);
    }
    // An empty list would leave the loops in main without a single run.
    return !choices.empty();
}

bool ParseOptions(int argc, char** argv, Options& options)
{
    // Options come in pairs of name and value. A last name without its value is not looked at
    // here; the check of argc at the end refuses it.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::vector<std::string> values = SplitCommas(argv[i + 1]);
        if (option == "--limits") {
            options.limits.clear();
            for (const std::string& value : values) {
                std::int64_t bits = 0;
                if (!ParseBits(value, bits))
                    return false;
                options.limits.push_back(bits);
            }
        } else if (option == "--channels") {
            if (!ParseChoices(values, "udp", "tcp", options.udpChannels))
                return false;
        } else if (option == "--directions") {
            if (!ParseChoices(values, "up", "down", options.uploads))
                return false;
        } else if (option == "--client") {
            if (!ParseChoices(values, "paced", "unpaced", options.pacedClients))
                return false;
        } else if (option == "--seconds") {
            // The lower bound also catches text that is no number, for which atoi returns 0. It
            // keeps a run at the limit longer than the two seconds of the worst window.
            options.seconds = std::atoi(argv[i + 1]);
            if (options.seconds < 3 || options.seconds > MaximumSeconds)
                return false;
        } else {
            return false;
        }
    }
    // With the program's name counted, complete pairs make argc odd: "--limits 16M --seconds" has
    // argc 4 and is refused.
    return argc % 2 == 1 && !options.limits.empty();
}

// The first four members repeat the run's settings, and `bytes` is the size of the file to
// transfer, not a measured count. The last three are filled in from the samples and the transfer's
// final state; `completed` stays false when the patience runs out.
struct Result {
    std::int64_t limit;
    ChannelType channel;
    bool upload;
    bool pacedClient;
    std::int64_t bytes;
    double seconds;
    double worstBits;
    bool completed;
};

// One host and one server serve all the runs. Each run sets the account anew, logs in on a control
// connection of its own and removes what it transferred, so that runs share only the source files.
class Bench {
public:
    Bench() : server_(host_) { fs::create_directories(Local()); }

    // A paced client keeps to the negotiated limit itself, as DornavellCopy
    // does; an unpaced one sends and reads as fast as it can.
    Result Run(std::int64_t limit, ChannelType channel, bool upload, bool pacedClient, int seconds)
    {
        const BandwidthBitsPerSecond maximum(limit);
        // Set before the login, so that the session begins under this run's maximum. The same
        // maximum holds for both directions.
        host_.SetAccount(Veltrane::Core::Common::User::UserAccountData(
                             TestSupport::Alice.name, boost::none, false, false, false,
                             Types::Network::UploadDownloadLimits(maximum, maximum), "",
                             Veltrane::Core::Common::User::UserAccountData::MakePasswordHash(
                                 TestSupport::Alice.name, TestSupport::Alice.password)),
                         TestSupport::Alice.password);
        // As many bytes as the limit lets through in the wanted time: 16000000 bits/s / 8 x 8 s =
        // 16000000 bytes. A server that holds the limit exactly therefore takes `seconds` for the
        // file.
        const std::int64_t bytes = limit / 8 * seconds;
        ControlConnection connection;
        const auto sessionID = Login(connection, TestSupport::Alice)->sessionID;
        Result result{limit, channel, upload, pacedClient, bytes, 0, 0, false};
        ChannelTest::ChannelEnd::Options client;
        // Left unset for an unpaced client, so that only the server holds the rate down.
        if (pacedClient)
            client.limit = maximum;
        // Four times the expected duration plus 30 s, so 62 s for a run of 8 s, before a transfer
        // counts as not completed.
        const auto patience = std::chrono::seconds(seconds * 4 + 30);
        if (upload)
            RunUpload(connection, sessionID, channel, std::move(client), bytes, patience, result);
        else
            RunDownload(connection, sessionID, channel, std::move(client), bytes, patience, result);
        // Both ends are emptied for the next run. The source files lie outside these folders and
        // stay for runs of the same size.
        fs::remove_all(Local() + "/received");
        fs::remove_all(host_.SharePath("Files") + "/received");
        return result;
    }

private:
    std::string Local() const { return host_.Root() + "/local"; }

    // The file to send, made once per size.
    static fs::path SourceFile(const fs::path& folder, std::int64_t bytes)
    {
        const fs::path path = folder / ("data-" + std::to_string(bytes) + ".bin");
        // The size is compared as well as the name, so a file left short is written again.
        if (!fs::exists(path) || static_cast<std::int64_t>(fs::file_size(path)) != bytes)
            ChannelTest::WritePatternFile(path, bytes, 7);
        return path;
    }

    // Announces the file on the control connection, sends it over a channel opened for the
    // transfer ID in the reply, and meanwhile asks the server on the control connection how far it
    // has come.
    void RunUpload(ControlConnection& connection, const Types::Identifiers::SessionID& sessionID, ChannelType channel,
                   ChannelTest::ChannelEnd::Options&& client, std::int64_t bytes, std::chrono::seconds patience,
                   Result& result)
    {
        const fs::path source = SourceFile(Local(), bytes);
        std::vector<Types::IO::AbsoluteFileInformation> absolute;
        std::vector<Types::IO::RelativeFileInformation> relative;
        // The relative list goes to the server in the request; the absolute one stays here and
        // tells the sender which files to read.
        Filer::BuildFileInformationList({source.string()}, "received", true, absolute, relative);
        auto request = NewRequest<Control::UploadRequest>();
        request.mountPoint = "Files";
        request.fileInformations = relative;
        request.channelType = channel;
        const auto reply = connection.Call(Control::WriteUploadRequest(request), Control::ReadUploadResponse);
        // Lives until the end of the method, so the sending end exists as long as the loop below
        // polls.
        auto sender = OpenTributary(channel, sessionID, reply->transferID, std::move(client));
        RateSamples samples;
        sender->Open(Channel::NetworkDirection::Send,
                     Filer::WorkUnitList("upload", Types::IO::ApplyResumeData(absolute, reply->resumeDataList)),
                     reply->transferID);
        // The server measures the upload as it receives it.
        const auto deadline = Clock::now() + patience;
        while (Clock::now() < deadline) {
            // Taken before the call, so the time of a sample is never later than the moment the
            // server answered with its count.
            const auto before = Clock::now();
            const auto status = connection.Call(
                Control::WriteOverallStatusRequest(NewRequest<Control::OverallStatusRequest>()),
                Control::ReadOverallStatusResponse);
            const Channel::TransferStatusRecord* transfer = status->overallStatus.GetTransferStatus();
            // A status without a transfer gives no sample; the loop just asks again.
            if (transfer != nullptr) {
                // Added before the check for the end, so that the last count is among the samples.
                samples.Add(before, transfer->bytesTransferred);
                if (transfer->IsFinished()) {
                    // A finished transfer may also have ended in another state than Completed;
                    // then the run is reported as incomplete.
                    result.completed = transfer->transferState == Channel::TransferState::Completed;
                    break;
                }
            }
            // The pause comes on top of the time of the call, so samples lie at least 50 ms apart.
            std::this_thread::sleep_for(SampleInterval);
        }
        // Reached after a timeout too, with the figures of the samples taken until then.
        result.seconds = samples.Seconds();
        result.worstBits = samples.WorstWindowBits();
    }

    // Puts the file into the share, starts the download and samples the receiver in this process
    // directly, without asking the server. At the end it reports the receiver's state to the
    // server.
    void RunDownload(ControlConnection& connection, const Types::Identifiers::SessionID& sessionID,
                     ChannelType channel, ChannelTest::ChannelEnd::Options&& client, std::int64_t bytes,
                     std::chrono::seconds patience, Result& result)
    {
        const fs::path shared = host_.SharePath("Files") + "/received";
        fs::create_directories(shared);
        // The download reads a copy under "received", which Run removes, while the source beside
        // that folder is kept for the next run of this size.
        fs::copy_file(SourceFile(host_.SharePath("Files"), bytes), shared / "data.bin",
                      fs::copy_options::overwrite_existing);
        const std::string destination = Local() + "/received";
        fs::create_directories(destination);
        RateSamples samples;
        const StartedDownload started =
            StartDownload(connection, sessionID, channel, "Files", {"received/data.bin"}, destination,
                          std::move(client));
        const auto& receiver = started.receiver;
        // The client measures the download as it receives it.
        const bool ended = SampleUntilEnd(*receiver, samples, SampleInterval, patience);
        // Both are needed: sampling can stop because the patience ran out, and a transfer can end
        // without being completed.
        result.completed = ended && receiver->GetState() == Channel::TransferState::Completed;
        result.seconds = samples.Seconds();
        result.worstBits = samples.WorstWindowBits();
        // The closing part of the download's exchange, sent whatever the outcome, with the state
        // as its number.
        auto third = NewRequest<Control::DownloadPart3Request>();
        third.transferID = started.transferID;
        third.transferState = static_cast<std::int32_t>(receiver->GetState());
        third.numberOfFilesDownloaded = 1;
        connection.Call(Control::WriteDownloadPart3Request(third), Control::ReadDownloadPart3Response);
    }

    // Declared before the server, which is built on it: members are constructed in this order and
    // destroyed in reverse, so the host outlives the server.
    TestSupport::TestServerHost host_;
    TestSupport::RunningTestServer server_;
};

// Decimal megabits, as the limits are given: 16000000 becomes "16.0".
std::string Megabits(double bits)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", bits / 1e6);
    return text;
}

// Three decimals, for the seconds of a run as well as for its ratios, where 1.000 is exactly the
// limit.
std::string Ratio(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

} // namespace

// The exit code tells only whether the bench could run: a run that did not complete is marked in
// the output, and main still returns 0.
int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::cout << "bandwidth_limit_bench [--limits 16M,64M,256M] [--channels tcp,udp] [--directions up,down]"
                     " [--client unpaced,paced] [--seconds <3 to 50, default 8>]\n";
        return 1;
    }
    // Before the Bench is made, so that its server starts inside the namespace.
    if (!TestSupport::EnterPrivateNetwork()) {
        std::cerr << "A network namespace of its own is needed (run as root)." << std::endl;
        return 1;
    }
    std::vector<Result> results;
    {
        // In a scope of its own, so that the host and the server are gone before the table is
        // printed; the results outlive them.
        Bench bench;
        for (const std::int64_t limit : options.limits)
            for (const bool udp : options.udpChannels)
                for (const bool upload : options.uploads)
                    for (const bool paced : options.pacedClients) {
                        const ChannelType channel = udp ? ChannelType::Udp : ChannelType::Tcp;
                        const Result r = bench.Run(limit, channel, upload, paced, options.seconds);
                        // Printed after each run, since the table comes only when all are done.
                        std::cout << Megabits(static_cast<double>(limit)) << " Mbit/s "
                                  << (channel == ChannelType::Tcp ? "tcp " : "udp ")
                                  << (upload ? "upload" : "download") << (paced ? ", paced client" : "") << ": "
                                  << r.bytes << " bytes in " << r.seconds << " s"
                                  << (r.completed ? "" : " (did not complete)") << std::endl;
                        results.push_back(r);
                    }
    }
    std::cout << "\n| limit Mbit/s | channel | direction | client | MB | seconds | average Mbit/s | average / limit "
                 "| worst 2 s Mbit/s | worst 2 s / limit |\n|---|---|---|---|---|---|---|---|---|---|\n";
    for (const Result& r : results) {
        const double limit = static_cast<double>(r.limit);
        // A run without a measured duration gets the average 0 instead of a division by zero.
        // 16000000 bytes in 8 s give 16000000 bits/s, a ratio of 1.000 to a limit of 16M.
        const double average = r.seconds > 0 ? static_cast<double>(r.bytes) * 8 / r.seconds : 0;
        std::cout << "| " << Megabits(limit) << " | " << (r.channel == ChannelType::Tcp ? "TCP" : "UDP") << " | "
                  << (r.upload ? "upload" : "download") << (r.completed ? "" : " (incomplete)") << " | "
                  << (r.pacedClient ? "paced" : "unpaced") << " | " << static_cast<double>(r.bytes) / 1e6 << " | "
                  << Ratio(r.seconds) << " | " << Megabits(average) << " | " << Ratio(average / limit) << " | "
                  << Megabits(r.worstBits) << " | " << Ratio(r.worstBits / limit) << " |\n";
    }
    return 0;
}
