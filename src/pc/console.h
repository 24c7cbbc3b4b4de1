// Console keys for the text screen: raw, without echo. When standard input is
// not a terminal its bytes are the keys, and at its end every wait ends as if
// the awaited key had come, so that no run without a keyboard can hang.
#pragma once

// Waits for one key and returns its code; 13 at the end of the input.
int readConsoleKey();
// Waits for any key.
void waitForKey();
