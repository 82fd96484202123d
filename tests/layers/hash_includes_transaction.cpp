// A file of the hashing area that reaches up into the transaction area. The
// build must refuse it: the hashing area's target does not see that area's
// headers.
#include "hash/hash.h"
#include "transaction/transaction.h"
