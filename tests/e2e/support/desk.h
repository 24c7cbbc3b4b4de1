// The desk of the whole-program sound tests: a private PulseAudio server
// with the receiver and speakers of testpulse::setUpDesk, a virtual display,
// and QUORLEX started and ended between them as a user would.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/support/files.h"
#include "e2e/support/process.h"
#include "e2e/support/pulse_server.h"
#include "e2e/support/xdisplay.h"

namespace testdesk {

class DeskAudio : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok()) << "no PulseAudio server";
        ASSERT_TRUE(testpulse::setUpDesk(server));
        ASSERT_TRUE(display.ok()) << "Xvfb could not be started";
    }

    // QUORLEX with every filter off at the normal rate (switches add others),
    // on the desk's default devices.
    std::unique_ptr<testprocess::RunningProgram> startQuorlex(
        const std::vector<std::string>& switches = {}, const char* buttonState = "000000000",
        const std::vector<std::pair<std::string, std::string>>& environment = {}) {
        testfiles::writeFile(dir / "quorlex.ini",
                             std::string("ButtonState ") + buttonState + "\r\n");
        std::vector<std::string> arguments{"-q"};
        arguments.insert(arguments.end(), switches.begin(), switches.end());
        testprocess::ProgramRun run = testx::quorlexOnDisplay(display, dir.path(), arguments);
        server.addClientEnvironment(run);
        for (const auto& [name, value] : environment) {
            run.environment[name] = value;
        }
        auto program = std::make_unique<testprocess::RunningProgram>(run);
        EXPECT_TRUE(testx::findWindow(display, "QUORLEX", std::chrono::seconds(30)).has_value()) << "no window";
        return program;
    }

    void endQuorlex(testprocess::RunningProgram& program) {
        testx::runX(display, {"xdotool", "key", "Escape"});
        const testprocess::ProgramResult result = program.wait(std::chrono::seconds(30));
        EXPECT_EQ(result.exitCode, 0) << testprocess::describe(result);
    }

    testpulse::PulseServer server;
    testx::VirtualDisplay display;
    testfiles::TempDir dir;
};

} // namespace testdesk
