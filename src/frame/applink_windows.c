/* OPENSSL_Applink on Windows: OpenSSL's own applink source, which fills the
 * table of the module's C runtime entry points on the first call. It is C
 * (its function-pointer table does not compile as C++); the module
 * definition exports it with the C calling convention. */
#include <openssl/applink.c>
