#pragma once

#include "apps/common/watch_folder_task.h"
#include "apps/transfer-client/command_line_options.h"
#include "engine/client.h"

namespace Veltrane::Applications::DornavellCopy {

// What the watch-folder task of the command line gets: the login (the
// connection ID, else the password, which may prompt), the resolved
// destination directory and the data-channel settings. Fails, before any
// task starts, for a destination outside the server's shares.
Common::FolderWatching::WatchFolderSettings MakeWatchFolderSettings(Engine::IClient& client,
                                                                   CommandLineOptions& options);

// Starts the watch-folder task and never returns: the process runs until it
// is killed. The connected client stays open and idle.
[[noreturn]] void WatchFolderCommand(Engine::IClient& client, CommandLineOptions& options);

} // namespace Veltrane::Applications::DornavellCopy
