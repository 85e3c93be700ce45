#pragma once
// The questions asked during a run, through the installed UserInterface.
// The decisions that outlive one prompt (password, Yes/No to all) live in
// the RunStatus.
#include "platform/types.h"

bool AskPassword(char* result, const char* entryName);      // result: 128 bytes
bool AskNextVolume(char* name);                             // name: 1024 bytes
// Sets answer to 'Y', 'N', 'R' or 'C'; a prompt that cannot be shown leaves
// it as the caller set it.
void AskReplace(char* answer, char* name, uint32_t newSize, uint32_t newDosTime);

// The rename dialog's check of a typed name: a valid name (no wildcard,
// control or misplaced colon characters, not empty) that names a file, not
// only a folder.
bool IsAcceptableNewName(const char* name);
