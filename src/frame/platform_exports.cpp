#include "DecryptDLL.h"
#include "frame/export_guard.h"
#include "frame/platform.h"

extern "C" DECRYPTDLL_EXPORT void DECRYPTDLL_CALL
DecryptDLL_SetMessageHandler(DecryptDLL_MessageHandler handler, void* context) {
  decryptdll::GuardExport([&] { decryptdll::SetMessageHandler(handler, context); });
}
