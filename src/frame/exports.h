// The library frame: the export declarations, module state, platform layer
// and codecs that every area includes.
#pragma once

#include "DecryptDLL.h"
#include "frame/base64.h"
#include "frame/export_guard.h"
#include "frame/hex_codec.h"
#include "frame/module_state.h"
#include "frame/platform.h"
#include "frame/secure_bytes.h"
