#pragma once
// The script's actions on Windows: the start dialog's caption and
// destination field, the TempMode question, programs started through the
// shell, shortcuts through the shell link object.
#include "driver/script.h"

class Win32ScriptActions : public ScriptActions {
 public:
  void SetTitle(void* owner, const char* title) override;
  void ApplyPath(void* owner, const char* value) override;
  void ProposeTempFolder(void* owner) override;
  bool AskQuestion(void* owner, const char* question, const char* caption) override;
  void EndStartDialog(void* owner) override;
  void SetLicenseCaption(void* owner, const char* caption) override;
  void LaunchProgram(char* command, bool presetup) override;
  void Delete(const char* value) override;
  void CreateShortcut(const ScriptField* fields) override;
};

// Saves a shell link; description, arguments and icon may be null.
bool CreateShortcut(const char* target, const char* link, const char* description, const char* arguments,
                    const char* icon);
// The file-system path of a shell folder (CSIDL); false when it has none.
bool GetSpecialFolderPath(int folderId, char* out);
