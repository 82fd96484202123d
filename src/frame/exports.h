// The library frame: the export declarations, the module lock, the secure
// buffer type, the platform layer and the codecs that every area includes.
#pragma once

#include "DecryptDLL.h"
#include "frame/base64.h"
#include "frame/export_guard.h"
#include "frame/hex_codec.h"
#include "frame/module_lock.h"
#include "frame/platform.h"
#include "frame/secure_bytes.h"
