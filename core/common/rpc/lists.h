#pragma once

// Every record and list codec of the control-channel messages.
#include "core/common/rpc/configuration_lists.h"
#include "core/common/rpc/file_lists.h"
#include "core/common/rpc/mount_point_lists.h"
#include "core/common/rpc/report_lists.h"
#include "core/common/rpc/status_lists.h"
#include "core/common/rpc/account_lists.h"
