#pragma once

// Every message of the control channel: its request and response
// structures and the four codecs of each (the client's request writer and
// response reader, the server's request reader and response writer).
#include "core/common/rpc/protocol/control/administration_messages.h"
#include "core/common/rpc/protocol/control/file_system_messages.h"
#include "core/common/rpc/protocol/control/log_messages.h"
#include "core/common/rpc/protocol/control/message_header.h"
#include "core/common/rpc/protocol/control/message_names.h"
#include "core/common/rpc/protocol/control/session_messages.h"
#include "core/common/rpc/protocol/control/share_messages.h"
#include "core/common/rpc/protocol/control/status_messages.h"
#include "core/common/rpc/protocol/control/transfer_messages.h"
