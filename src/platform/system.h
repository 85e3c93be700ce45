#pragma once
// Process-level services of the operating system.
#include "platform/types.h"

uint32_t TickCount();                                   // milliseconds
bool ModuleFileName(char* out, size_t size);            // the program's own path
const char* CommandLine();                              // the raw command line, or null
bool SetEnvVar(const char* name, const char* value);
// Expands %NAME% references; returns false when the result does not fit.
bool ExpandEnvironment(const char* src, char* dst, size_t dstSize);
bool GetCurrentDir(char* out, size_t size);
bool SetCurrentDir(const char* path);
bool GetTempDir(char* out, size_t size);
// The program's own string table; an absent id gives the empty text.
void LoadStringResource(uint32_t id, char* out, size_t size);
uint32_t LastError();
void SetLastErrorValue(uint32_t value);
[[noreturn]] void ExitProcessWith(int code);
