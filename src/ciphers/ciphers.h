// Block ciphers: what other areas include.
#pragma once

#include "ciphers/aes_cipher.h"
#include "ciphers/aes_key.h"
#include "ciphers/block_modes.h"
#include "ciphers/check_byte.h"
#include "ciphers/cmac.h"
#include "ciphers/iso9797_mac.h"
#include "ciphers/key_check_value.h"
#include "ciphers/tdes_cipher.h"
#include "ciphers/tdes_key.h"
#include "ciphers/zero_iv.h"
