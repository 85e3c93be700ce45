#pragma once
// One run of the self-extractor: start-up, the start dialog, the end of the
// run. Ends the process with the run's exit code; never returns.
int RunSfx();

// Libraries load from the system folder alone, never from the program's own
// or the current folder (side-by-side assemblies are still found). Called
// first thing in a run.
void RestrictLibrarySearch();
