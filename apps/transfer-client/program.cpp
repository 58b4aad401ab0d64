#include "apps/transfer-client/program.h"

#include "apps/common/application_data_paths.h"
#include "apps/common/client_engine_host.h"
#include "apps/transfer-client/argument_wipe.h"
#include "apps/transfer-client/command_line_options.h"
#include "apps/transfer-client/command_runner.h"
#include "apps/transfer-client/dornavell_copy_exception.h"
#include "apps/transfer-client/output_line.h"
#include "apps/transfer-client/server_connection.h"
#include "apps/transfer-client/usage.h"
#include "core/common/rpc/version.h"
#include "core/types/exceptions/user_exception.h"
#include "pal/diagnostics/trace.h"
#include "pal/network/initialization.h"
#include "pal/network/ssl_stream_exception.h"
#include "pal/system/system_info.h"

#include <iostream>

namespace Veltrane::Applications::DornavellCopy {

namespace {

using Core::Types::Configuration::ClientType;

constexpr int NormalTraceLevel = Pal::Diagnostics::TraceLevel::Info;
constexpr int VerboseTraceLevel = Pal::Diagnostics::TraceLevel::Detail;

// Everything from parsing to the command's end; the engine host, the client
// and the options are gone when it returns or throws.
int RunSession(int argc, char** argv)
{
    const std::vector<std::string> arguments = Pal::System::Process::ArgumentsToVector(argc, argv);
    if (arguments.size() <= 1) {
        DisplayBanner();
        throw DisplayUsageException();
    }
    CommandLineOptions options;
    try {
        options.Parse(arguments);
    } catch (...) {
        // The cause of an unexpected failure is traced for whoever asked
        // for detail, also when the command line failed after -v was read.
        if (options.verbose)
            Pal::Diagnostics::SetTraceLevel(VerboseTraceLevel);
        throw;
    }
    WipeSecretArguments(argc, argv);
    Pal::Diagnostics::SetTraceLevel(options.verbose ? VerboseTraceLevel : NormalTraceLevel);
    if (!options.noBanner)
        DisplayBanner();

    Common::ClientEngineHost host(Common::GetClientApplicationID(), options.simulatedIO,
                                  Core::Types::IO::ChannelType::Tcp,
                                  static_cast<std::int32_t>(options.socketBufferSize), options.udpMtu,
                                  options.controlTimeout);
    const std::shared_ptr<Engine::IClient> client = host.GetClient();
    ConnectToServer(ClientType::TransferClient, options, *client);
    if (options.printIdentifiers)
        PrintIdentifiers(*client, std::cout);
    return RunCommand(*client, options, std::cout) ? 0 : 1;
}

} // namespace

void DisplayBanner()
{
    if (Pal::Diagnostics::IsTraceEnabled(NormalTraceLevel))
        Pal::Diagnostics::Trace(NormalTraceLevel, Core::Common::Rpc::FormatVersionBanner("DornavellCopy"));
}

int RunDornavellCopy(int argc, char** argv)
{
    const Pal::InitializationScope platform(0);
    const Pal::Diagnostics::ConsoleTraceSink traceSink(NormalTraceLevel);
    try {
        return RunSession(argc, argv);
    } catch (const DisplayUsageException&) {
        DisplayUsage();
    } catch (const Core::Types::Exceptions::UserException& e) {
        WriteLine(std::cerr, e.what());
    } catch (const DornavellCopyException& e) {
        WriteLine(std::cerr, e.what());
    } catch (const Pal::Network::ServerCertificateChangedException& e) {
        // Our own refusal, not a fault: the user must be able to tell it
        // from one, and learn where the pin is kept.
        WriteLine(std::cerr, e.what());
    } catch (const std::exception& e) {
        // The failure's own text helps the user who asked for detail; the
        // system's failure texts carry no secrets.
        if (Pal::Diagnostics::IsTraceEnabled(VerboseTraceLevel))
            Pal::Diagnostics::Trace(VerboseTraceLevel, std::string("Unexpected error: ") + e.what());
        WriteLine(std::cerr, "Unexpected error, please contact technical support.");
    } catch (...) {
    }
    return 1;
}

} // namespace Veltrane::Applications::DornavellCopy
