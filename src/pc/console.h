// Console keys for the text screen: raw, without echo. When standard input is
// not a terminal its bytes are the keys, and at its end every wait ends as if
// the awaited key had come, so that no run without a keyboard can hang.
#pragma once

// Waits for one key and returns its code; 13 at the end of the input.
int readConsoleKey();
// False when only standard output is not a terminal (quorlex > log): a key
// asked for there is seen by nobody, and the waits for keys end at once.
bool keyPromptIsSeen();
// Waits for any key, when the prompt is seen.
void waitForKey();
// Keeps a terminal raw and unechoed until restoreConsoleMode, so that keys
// typed while a text screen is up neither echo nor wait for a line end.
void holdConsoleRaw();
// Until the program's own handlers take them over, the signals that end a
// process by default (interrupt, termination, hang-up, quit, abort,
// floating-point fault, illegal instruction) first give the terminal its own
// mode and screen back, then end it by the same signal.
void guardTerminalModes();
// Gives the terminal its own mode back (also after a key read that a signal
// interrupted); safe to call from a signal handler.
void restoreConsoleMode();
