#pragma once
// One run of the self-extractor: start-up, the start dialog, the end of the
// run. Ends the process with the run's exit code; never returns.
int RunSfx();
