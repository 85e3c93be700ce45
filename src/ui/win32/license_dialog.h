#pragma once
// The licence dialog: the License command's caption and text, Accept and
// Decline. Without a License command it closes at once as accepted.
#include <windows.h>

// 1 for Accept (or no licence), 0 for Decline.
INT_PTR RunLicenseDialog(HWND owner);
