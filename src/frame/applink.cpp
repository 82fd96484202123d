// OPENSSL_Applink: the table through which OpenSSL reaches the C runtime of
// the module that hands it file handles. On Windows it is OpenSSL's own
// applink, compiled as C in applink_windows.c; elsewhere the library provides
// the same table layout over the C runtime it runs on.
#include "DecryptDLL.h"

#if !defined(_WIN32)

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace {

FILE* StandardInput() { return stdin; }
FILE* StandardOutput() { return stdout; }
FILE* StandardError() { return stderr; }
int SetBinaryMode(FILE*, int) { return 0; }
int ClearError(FILE* stream) {
  clearerr(stream);
  return 0;
}

// Slot 0 holds the number of entry points; the slots follow the order of
// OpenSSL's applink table: standard streams, stdio calls, then the
// descriptor calls.
enum ApplinkSlot {
  kApplinkStdin = 1,
  kApplinkStdout,
  kApplinkStderr,
  kApplinkFprintf,
  kApplinkFgets,
  kApplinkFread,
  kApplinkFwrite,
  kApplinkFsetmod,
  kApplinkFeof,
  kApplinkFclose,
  kApplinkFopen,
  kApplinkFseek,
  kApplinkFtell,
  kApplinkFflush,
  kApplinkFerror,
  kApplinkClearerr,
  kApplinkFileno,
  kApplinkOpen,
  kApplinkRead,
  kApplinkWrite,
  kApplinkLseek,
  kApplinkClose,
  kApplinkMax = kApplinkClose
};

template <typename Function>
void* Entry(Function* function) {
  return reinterpret_cast<void*>(function);
}

struct ApplinkTable {
  void* slots[kApplinkMax + 1];

  ApplinkTable() {
    slots[0] = reinterpret_cast<void*>(static_cast<uintptr_t>(kApplinkMax));
    slots[kApplinkStdin] = Entry(StandardInput);
    slots[kApplinkStdout] = Entry(StandardOutput);
    slots[kApplinkStderr] = Entry(StandardError);
    slots[kApplinkFprintf] = Entry(fprintf);
    slots[kApplinkFgets] = Entry(fgets);
    slots[kApplinkFread] = Entry(fread);
    slots[kApplinkFwrite] = Entry(fwrite);
    slots[kApplinkFsetmod] = Entry(SetBinaryMode);
    slots[kApplinkFeof] = Entry(feof);
    slots[kApplinkFclose] = Entry(fclose);
    slots[kApplinkFopen] = Entry(fopen);
    slots[kApplinkFseek] = Entry(fseek);
    slots[kApplinkFtell] = Entry(ftell);
    slots[kApplinkFflush] = Entry(fflush);
    slots[kApplinkFerror] = Entry(ferror);
    slots[kApplinkClearerr] = Entry(ClearError);
    slots[kApplinkFileno] = Entry(fileno);
    slots[kApplinkOpen] = Entry(static_cast<int (*)(const char*, int, ...)>(open));
    slots[kApplinkRead] = Entry(read);
    slots[kApplinkWrite] = Entry(write);
    slots[kApplinkLseek] = Entry(lseek);
    slots[kApplinkClose] = Entry(close);
  }
};

}  // namespace

// The table is filled on the first request and the same pointer is returned
// on every call.
extern "C" DECRYPTDLL_EXPORT void** DECRYPTDLL_CDECL OPENSSL_Applink(void) {
  static ApplinkTable table;
  return table.slots;
}

#endif
