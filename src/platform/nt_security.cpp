/*
 * Holds the active NtSecurityCalls: the system's own set unless a test installed another.
 */
#include "platform/nt_security.h"

namespace {
NtSecurityCalls systemCalls;
NtSecurityCalls* current = &systemCalls;
}  // namespace

NtSecurityCalls& NtSecurity() { return *current; }
void SetNtSecurity(NtSecurityCalls* calls) { current = calls != nullptr ? calls : &systemCalls; }
