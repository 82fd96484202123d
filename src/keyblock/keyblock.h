// Key blocks: what other areas include. ANSI X9.143 (ASC X9 TR-31,
// ISO 20038) key blocks of versions A, B, C and D, their headers and
// optional blocks, key check values and key components.
#pragma once

#include "keyblock/check_value.h"
#include "keyblock/key_block.h"
#include "keyblock/key_block_error.h"
#include "keyblock/key_block_header.h"
#include "keyblock/key_components.h"
#include "keyblock/optional_block.h"
#include "keyblock/secure_buffer.h"
