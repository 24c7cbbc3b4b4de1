// Test helpers for the text screens: standard input replaced by a pipe the
// test writes keys into, and a way to look at the screen while a notice or
// the Enter box waits for its key.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

// While alive, fd 0 is the read end of a pipe.
class KeyPipe {
public:
    KeyPipe() {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        readEnd_ = ends[0];
        writeEnd_ = ends[1];
        savedStdin_ = dup(STDIN_FILENO);
        dup2(readEnd_, STDIN_FILENO);
    }
    ~KeyPipe() {
        closeKeys();
        dup2(savedStdin_, STDIN_FILENO);
        close(savedStdin_);
        close(readEnd_);
    }
    KeyPipe(const KeyPipe&) = delete;
    KeyPipe& operator=(const KeyPipe&) = delete;

    void send(const std::string& keys) {
        ASSERT_EQ(write(writeEnd_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // End of input: every later key wait ends at once.
    void closeKeys() {
        if (writeEnd_ >= 0) {
            close(writeEnd_);
            writeEnd_ = -1;
        }
    }
    // True once everything sent has been read (within the time limit).
    bool waitUntilRead(std::chrono::seconds limit = std::chrono::seconds(15)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int pending = 0;
            ioctl(readEnd_, FIONREAD, &pending);
            if (pending == 0) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

private:
    int readEnd_ = -1;
    int writeEnd_ = -1;
    int savedStdin_ = -1;
};

// Runs wait() (which ends in a wait for Enter) on a thread; once a non-Enter
// key has been taken by that wait, calls look() with the screen as it stands
// while waiting, then sends Enter and joins.
template <typename Wait, typename Look> void lookWhileWaiting(Wait wait, Look look) {
    KeyPipe keys;
    std::thread waiting(wait);
    keys.send("x");
    const bool waited = keys.waitUntilRead();
    EXPECT_TRUE(waited) << "the key wait never read its keys";
    if (waited) {
        // The waiting thread is blocked in its next key read: the screen is still.
        look();
    }
    keys.send("\r");
    waiting.join();
}
