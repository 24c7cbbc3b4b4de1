// Set-up shared by the fuzz targets: a scratch working directory of the
// run's own, and quiet standard streams (the parsers print notices and usage
// texts; the engine reports on standard error, which stays).
#pragma once

#include <string>

// Makes a fresh directory under $TMPDIR (or /tmp) the working directory, and
// points standard input and output at /dev/null (so no prompt waits for a
// key). Returns the directory.
std::string enterScratchDirectory();

// Closes the descriptors a run may have opened, from firstFree on.
void closeDescriptorsFrom(int firstFree);
// The lowest descriptor not in use.
int firstFreeDescriptor();
