// A file of the PIN-block area that includes the areas below it: the build
// accepts it (the control for hash_includes_transaction.cpp).
#include "frame/secure_bytes.h"
#include "hash/hash.h"
#include "pinblock/pin_block.h"
#include "transaction/transaction.h"
