#pragma once
// A filter on the fake engine with a recording host control.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "fake_engine.h"
#include "host_filter_control.h"
#include "host_video_frame.h"
#include "video_process_filter.h"

namespace qel::ext::test {

class FilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakeWorld().reset();
        fakeNow() = 100000;
        control = host::HostRef<host::HostFilterControl>::retain(new host::HostFilterControl);
        filter = makeFilter("vistrel");
    }
    host::HostRef<VideoProcessFilter> makeFilter(const char* name, bool withControl = true) {
        auto f = host::HostRef<VideoProcessFilter>::retain(new VideoProcessFilter(name, &makeFakeEngine, &fakeClock));
        if (withControl) f->setHostControl(host::HostRef<IHostFilterControl>::retain(control.get()).release());
        return f;
    }
    int32_t set(const char* key, const char* value) { return filter->setProperty(key, value, std::strlen(value) + 1); }
    std::pair<int32_t, std::string> get(const std::string& key, size_t size = 512) {
        std::string buffer(size, '#');
        const int32_t r = filter->getProperty(key.c_str(), buffer.data(), size);
        return {r, r == kHostOk || r == kHostTruncated ? std::string(buffer.c_str()) : buffer};
    }
    // A frame the filter may read: a grey I420 buffer of w x h.
    host::HostRef<host::HostVideoFrame> frame(int w = 32, int h = 16) {
        pixels.assign(size_t(w) * h * 3 / 2, 128);
        return host::HostRef<host::HostVideoFrame>::retain(new host::HostVideoFrame(
            host::bufferDescription(pixels.data(), int32_t(pixels.size()), w, h, kHostFormatI420)));
    }
    // Hands the frame over by value, as the host does; out is the host's slot.
    int32_t adapt(const host::HostRef<host::HostVideoFrame>& f, IHostVideoFrame** out = nullptr) {
        IHostVideoFrame* ignored = nullptr;
        const int32_t r =
            filter->adaptVideoFrame(host::HostRef<IHostVideoFrame>::retain(f.get()).release(), out ? out : &ignored);
        if (!out && ignored) ignored->Release();
        return r;
    }
    // start, the first frame, and the init task run by the host.
    void startEngine() {
        filter->start();
        adapt(frame());
        control->runPendingTasks();
    }
    std::vector<std::string> engineParameters(const std::string& key) const {
        return fakeWorld().starting("setParameter " + key + " ");
    }

    host::HostRef<host::HostFilterControl> control;
    host::HostRef<VideoProcessFilter> filter;
    std::vector<uint8_t> pixels;
};

}  // namespace qel::ext::test
