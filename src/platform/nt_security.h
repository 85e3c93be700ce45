#pragma once
// Security descriptors of files and the privileges needed to set all of
// them: services of the NT family only. The metadata code reaches them
// through NtSecurity(), which tests replace by a fake.
#include "platform/types.h"

constexpr uint32_t kOwnerSecurityInformation = 0x00000001;
constexpr uint32_t kGroupSecurityInformation = 0x00000002;
constexpr uint32_t kDaclSecurityInformation = 0x00000004;
constexpr uint32_t kSaclSecurityInformation = 0x00000008;

// The system's own calls, one set per backend.
bool OsNtFamily();
bool OsOpenAdjustToken(intptr_t* token);
bool OsEnablePrivilege(intptr_t token, const char* privilege);
void OsCloseToken(intptr_t token);
bool OsSetFileSecurity(const char* name, const wchar16* wideName, uint32_t information, const void* descriptor);

// Defined here rather than in the core, so that tests (built with run-time
// type information, unlike the core) can derive fakes from it.
class NtSecurityCalls {
 public:
  virtual ~NtSecurityCalls() = default;
  // Whether the system is of the NT family, where files carry security
  // descriptors and alternate data streams.
  virtual bool NtFamily() { return OsNtFamily(); }
  // The process token, opened to adjust privileges; false when refused.
  virtual bool OpenAdjustToken(intptr_t* token) { return OsOpenAdjustToken(token); }
  // Looks the privilege up and enables it; true only when the system
  // granted it (the call succeeded and reported no error).
  virtual bool EnablePrivilege(intptr_t token, const char* privilege) { return OsEnablePrivilege(token, privilege); }
  virtual void CloseToken(intptr_t token) { OsCloseToken(token); }
  // Sets the parts `information` of the self-relative `descriptor` on the
  // file: by wideName when it is given, else by name.
  virtual bool SetFileSecurity(const char* name, const wchar16* wideName, uint32_t information,
                               const void* descriptor) {
    return OsSetFileSecurity(name, wideName, information, descriptor);
  }
};

NtSecurityCalls& NtSecurity();
// Replaces the system's calls (tests); null restores them.
void SetNtSecurity(NtSecurityCalls* calls);
