// Lets a fuzz target run code that may end the process the way the program
// does on bad input (exit with a code, or its own SIGSEGV), and come back
// instead: libFuzzer would count an exit as a crash, and every such end is an
// ordinary, expected outcome for the parsers under test.
#pragma once

#include <functional>

// Runs body; true when it ended the process through exit() or by raising
// SIGSEGV itself (neither then happens), false when it returned. A SIGSEGV
// from a bad access still reaches the fuzzing engine as a crash.
bool endsTheProgram(const std::function<void()>& body);
