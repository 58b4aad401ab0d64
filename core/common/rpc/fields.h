#pragma once

// Every one-value field codec of the control-channel messages.
#include "core/common/rpc/administration_fields.h"
#include "core/common/rpc/file_system_fields.h"
#include "core/common/rpc/header_fields.h"
#include "core/common/rpc/identifier_fields.h"
#include "core/common/rpc/item_fields.h"
#include "core/common/rpc/session_fields.h"
#include "core/common/rpc/transfer_fields.h"
