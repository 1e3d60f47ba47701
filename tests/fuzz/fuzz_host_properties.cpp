// Host property texts through a filter on the fake engine, no GL. The input is
// lines, each one call: "s<key>\t<value>" sets (size with the NUL), "n<key>\t<value>"
// sets from a buffer without a NUL, "g<key>" gets into a small and a roomy
// buffer, "f" starts the filter and hands it one frame so that later calls
// reach a live wrapper, "x" stops it.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "extension_keys.h"
#include "fake_engine.h"
#include "host_filter_control.h"
#include "host_video_frame.h"
#include "video_process_filter.h"

using namespace qel;
using ext::test::fakeWorld;

namespace {

constexpr int kFrameWidth = 16;
constexpr int kFrameHeight = 8;

void handFrame(ext::VideoProcessFilter& filter, host::HostFilterControl& control) {
    std::vector<uint8_t> pixels(size_t(kFrameWidth) * kFrameHeight * 3 / 2, 128);
    auto frame = host::HostRef<host::HostVideoFrame>::retain(new host::HostVideoFrame(
        host::bufferDescription(pixels.data(), int32_t(pixels.size()), kFrameWidth, kFrameHeight, kHostFormatI420)));
    IHostVideoFrame* out = nullptr;
    filter.start();
    (void)filter.adaptVideoFrame(host::HostRef<IHostVideoFrame>::retain(frame.get()).release(), &out);
    if (out != nullptr) out->Release();
    control.runPendingTasks();
}

void call(ext::VideoProcessFilter& filter, host::HostFilterControl& control, std::string_view line) {
    if (line.empty()) return;
    const char op = line.front();
    line.remove_prefix(1);
    const size_t tab = line.find('\t');
    const std::string key(line.substr(0, tab));
    const std::string_view value = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
    switch (op) {
        case 's': {
            const std::string text(value);
            (void)filter.setProperty(key.c_str(), text.c_str(), text.size() + 1);
            break;
        }
        case 'n': {
            // Exactly the value's bytes, so a read past them is caught.
            std::vector<char> bytes(value.begin(), value.end());
            (void)filter.setProperty(key.c_str(), bytes.empty() ? "" : bytes.data(), bytes.size());
            break;
        }
        case 'g': {
            std::vector<char> small(1 + key.size() % 8);
            (void)filter.getProperty(key.c_str(), small.data(), small.size());
            std::vector<char> roomy(4096);
            (void)filter.getProperty(key.c_str(), roomy.data(), roomy.size());
            break;
        }
        case 'f':
            handFrame(filter, control);
            break;
        case 'x':
            filter.stop();
            break;
        default:
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fakeWorld().reset();
    auto control = host::HostRef<host::HostFilterControl>::retain(new host::HostFilterControl);
    auto filter = host::HostRef<ext::VideoProcessFilter>::retain(
        new ext::VideoProcessFilter(ext::kFilterVistrel, &ext::test::makeFakeEngine, &ext::test::fakeClock));
    filter->setHostControl(host::HostRef<IHostFilterControl>::retain(control.get()).release());

    std::string_view text(reinterpret_cast<const char*>(data), size);
    while (!text.empty()) {
        const size_t end = text.find('\n');
        call(*filter, *control, text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    filter->stop();
    filter.reset();
    control->runPendingTasks();
    return 0;
}
