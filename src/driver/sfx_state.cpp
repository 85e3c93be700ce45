#include "driver/sfx_state.h"

SfxState sfx;

// The reporting services keep their part of the run's state in sfx.
static const bool runStatusInstalled = (SetRunStatus(&sfx), true);
