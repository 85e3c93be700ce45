#pragma once
// Removal of whole folders and of files that are in use.

// Deletes a file or a folder with all its content, silently and without
// confirmation. False when something could not be removed.
bool DeleteTree(const char* name);
// Schedules a file for deletion at the next restart (NT family only).
bool DeleteAtRestart(const char* name);
