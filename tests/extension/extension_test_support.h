/*
 * Gives each test a fresh VideoProcess wired to the fake engine, the hand-moved clock and a
 * recording control. SetUp resets the shared world and clock before building the process, so no
 * journal entry carries over. Tests drive process, then check the journal or logged().
 */
#pragma once
// A VideoProcess on the fake engine and a recording host control.
#include <gtest/gtest.h>

#include "fake_engine.h"
#include "host_filter_control.h"
#include "video_process.h"

namespace qel::ext::test {

class VideoProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakeWorld().reset();
        fakeNow() = 100000;
        control = host::HostRef<host::HostFilterControl>::retain(new host::HostFilterControl);
        process = makeProcess();
    }
    void TearDown() override {
        // A test may have released the engine already.
        if (process && process->hasEngine()) process->release();
    }
    host::HostRef<VideoProcess> makeProcess() {
        return host::HostRef<VideoProcess>::retain(
            new VideoProcess(host::HostRef<IHostFilterControl>::retain(control.get()), &makeFakeEngine, &fakeClock));
    }
    bool logged(const std::string& text) const { return control->countLines(text) > 0; }

    host::HostRef<host::HostFilterControl> control;
    host::HostRef<VideoProcess> process;
};

}  // namespace qel::ext::test
