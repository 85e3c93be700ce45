#include "driver/sfx_state.h"

#include "driver/user_interface.h"

SfxState sfx;

// Without an installed interface the log goes nowhere and prompts count as
// prompts that cannot be shown.
static UserInterface nullInterface;
static UserInterface* currentInterface = &nullInterface;

void SetUserInterface(UserInterface* ui) { currentInterface = ui ? ui : &nullInterface; }
UserInterface& Ui() { return *currentInterface; }
