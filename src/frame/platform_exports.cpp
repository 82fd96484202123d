#include "DecryptDLL.h"
#include "frame/platform.h"

extern "C" DECRYPTDLL_EXPORT void DECRYPTDLL_CALL
DecryptDLL_SetMessageHandler(DecryptDLL_MessageHandler handler, void* context) {
  decryptdll::SetMessageHandler(handler, context);
}
