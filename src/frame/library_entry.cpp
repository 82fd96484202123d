// The shared library's own translation unit. Everything it exports comes from
// the area archives linked whole into it; the version script keeps the
// export table to the library's names.
#include "DecryptDLL.h"
