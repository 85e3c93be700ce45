// POSIX backend: no security descriptors or alternate streams; the
// metadata code skips them, as on systems outside the NT family.
#include "platform/nt_security.h"

bool OsNtFamily() { return false; }
bool OsOpenAdjustToken(intptr_t*) { return false; }
bool OsEnablePrivilege(intptr_t, const char*) { return false; }
void OsCloseToken(intptr_t) {}
bool OsSetFileSecurity(const char*, const wchar16*, uint32_t, const void*) { return false; }
