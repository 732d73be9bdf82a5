#pragma once
// The file layer as a whole, for the modules that use several of its parts.

#include "platform/busy_file_wait_limit.h"
#include "platform/file_lock.h"
#include "platform/file_replacement.h"
#include "platform/file_test_hooks.h"
#include "platform/plain_files.h"
#include "platform/staging_folder.h"
#include "platform/state_folder.h"
