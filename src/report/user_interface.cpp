#include "report/run_status.h"
#include "report/user_interface.h"

// Without an installed interface the log goes nowhere and prompts count as
// prompts that cannot be shown.
static UserInterface nullInterface;
static UserInterface* currentInterface = &nullInterface;

void SetUserInterface(UserInterface* ui) { currentInterface = ui ? ui : &nullInterface; }
UserInterface& Ui() { return *currentInterface; }

static RunStatus defaultStatus;
static RunStatus* currentStatus = &defaultStatus;

void SetRunStatus(RunStatus* status) { currentStatus = status ? status : &defaultStatus; }
RunStatus& Run() { return *currentStatus; }
