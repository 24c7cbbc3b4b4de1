// What the real binary prints around its notices and fault handlers, and the
// environment a run needs to get as far as the main loop without sound
// hardware, for the whole-program tests of the notices and the fault paths.
#pragma once

#include "e2e/support/process.h"

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>

namespace faultruns {

// The not-found notice as written when standard output is not a terminal:
// the window's text rows, then the Enter box's line.
inline const std::string notFoundNotice = "QUORLEX 2.21\n"
                                          "The QUORLEX.INI file was not found in\n"
                                          "the current directory. Default values\n"
                                          "have been used for the station longitude\n"
                                          "and latitude, and the file will be\n"
                                          "generated with these values. Please update\n"
                                          "them before next run.\n"
                                          "Press ENTER to continue\n";

inline const std::string welcomeFirstLine = "Welcome to Quorlex. If you reached this\n";

// True when output ends with the report that begins with head, naming one of
// the processing steps' codes as its location.
inline bool endsWithReport(const std::string& output, const std::string& head) {
    const std::string tail = "\n(press Enter to continue)\n";
    const auto start = output.rfind(head);
    if (start == std::string::npos || output.size() < tail.size() ||
        output.compare(output.size() - tail.size(), tail.size(), tail) != 0) {
        return false;
    }
    const auto codeStart = start + head.size();
    if (codeStart > output.size() - tail.size()) {
        return false;
    }
    const std::string code = output.substr(codeStart, output.size() - tail.size() - codeStart);
    for (const char* known : {"0", "1", "1001", "3", "1003", "4", "5", "1005", "6", "1006"}) {
        if (code == known) {
            return true;
        }
    }
    return false;
}

inline bool endsWithGeneralFaultReport(const std::string& output) {
    return endsWithReport(output, "QUORLEX aborted...not a floating point exception,\n"
                                  "                  but some other error\n"
                                  "Location = ");
}

inline bool endsWithFloatingPointFaultReport(const std::string& output) {
    return endsWithReport(output, "QUORLEX aborted due to a floating point exception\n"
                                  "Location =");
}

inline const std::string blasterMessage =
    "The environment variable BLASTER is not correctly set (see the README).\n";

// A run in directory with a card at the usual settings, silent host audio.
inline testprocess::ProgramRun quorlexRun(const std::filesystem::path& directory) {
    testprocess::ProgramRun run;
    run.binary = QUORLEX_BINARY;
    run.workingDirectory = directory.string();
    run.environment["BLASTER"] = "A220 I5 D1 H5 T6";
    run.environment["SDL_AUDIODRIVER"] = "dummy";
    run.timeLimit = std::chrono::seconds(60);
    return run;
}

} // namespace faultruns
