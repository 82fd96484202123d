// Block ciphers: what other areas include.
#pragma once

#include "ciphers/aes_cipher.h"
#include "ciphers/check_byte.h"
#include "ciphers/tdes_cipher.h"
#include "ciphers/zero_iv.h"
