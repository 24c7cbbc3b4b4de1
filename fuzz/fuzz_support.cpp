/*
 * Gives each fuzz run a scratch working directory with standard input and output on /dev/null, and
 * keeps descriptors from piling up: firstFreeDescriptor finds the lowest free one before runs, and
 * closeDescriptorsFrom closes sixteen from there after each run.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int descriptorsPerRun = 16; // a run opens one input file at a time

} // namespace

std::string enterScratchDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/quorlex-fuzz-XXXXXX";
    // mkdtemp replaces the XXXXXX in pattern itself, so pattern then holds the created path;
    // failing to create or enter it aborts.
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
        std::perror("quorlex fuzz: scratch directory");
        std::abort();
    }
    const int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, STDIN_FILENO);
    dup2(devNull, STDOUT_FILENO);
    close(devNull);
    return pattern;
}

int firstFreeDescriptor() {
    // dup takes the lowest unused descriptor, and closing it frees it again.
    const int descriptor = dup(STDERR_FILENO);
    close(descriptor);
    return descriptor;
}

void closeDescriptorsFrom(int firstFree) {
    for (int descriptor = firstFree; descriptor < firstFree + descriptorsPerRun; ++descriptor) {
        close(descriptor);
    }
}
