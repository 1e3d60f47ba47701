/*
 * Loads an extension library, collects the providers it registers and drives one of their filters
 * frame by frame. The registry is published before the library is opened, the factories that the
 * load added are then run, and the providers they leave behind answer for listing and creating
 * filters. A run gives the filter a control object, starts it, and before each frame executes the
 * tasks queued on that control; the same object collects the costs read afterwards. Frames wrap
 * the caller's picture bytes.
 */
#include "extension_host.h"

#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <sstream>

#include "host_sdk_control.h"
#include "host_video_frame.h"

namespace qel::host {

class RegistryForHost : public RefCountedObject<IHostExtensionRegistry> {
public:
    void registerProvider(const char*, IHostFilterProvider* provider) override {
        providers.push_back(HostRef<IHostFilterProvider>::adopt(provider));
    }
    std::vector<HostRef<IHostFilterProvider>> providers;
};

ExtensionHost::ExtensionHost() : registry_(HostRef<RegistryForHost>::retain(new RegistryForHost)) {}

ExtensionHost::~ExtensionHost() {
    registry_->providers.clear();
    setExtensionRegistry(nullptr);
    // The library stays mapped: the GL driver it loaded keeps threads and handlers of its own.
}

bool ExtensionHost::load(const std::string& libraryPath, std::string* error) {
    setExtensionRegistry(registry_.get());
    // Entries from this index on were added while the library was being opened; factories that
    // were there before are not run here.
    const size_t before = registeredFactories().size();
    library_ = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) {
        *error = dlerror();
        return false;
    }
    const auto& factories = registeredFactories();
    for (size_t i = before; i < factories.size(); ++i)
        if (factories[i].factory) factories[i].factory();
    if (registry_->providers.empty()) {
        *error = "the library registered no provider";
        return false;
    }
    return true;
}

std::vector<HostExtensionRecord> ExtensionHost::filters() const {
    std::vector<HostExtensionRecord> all;
    for (const auto& p : registry_->providers) {
        HostExtensionRecord records[3] = {};
        int32_t count = 0;
        p->listExtensions(records, &count);
        all.insert(all.end(), records, records + std::min(count, 3));
    }
    return all;
}

HostRef<IHostVideoFilter> ExtensionHost::createFilter(const std::string& name) const {
    if (registry_->providers.empty()) return nullptr;
    return HostRef<IHostVideoFilter>::adopt(registry_->providers.front()->createVideoFilter(name.c_str()));
}

FilterRun::FilterRun(HostRef<IHostVideoFilter> filter, int32_t printLevel)
    : filter_(std::move(filter)), control_(HostRef<HostFilterControl>::retain(new HostFilterControl(printLevel))) {
    // The temporary reference is released into the call, so the filter gets one of its own beside
    // control_.
    filter_->setHostControl(HostRef<IHostFilterControl>::retain(control_.get()).release());
    int32_t mode = 0;
    filter_->getProcessMode(&mode);
    filter_->start();
}

FilterRun::~FilterRun() {
    filter_->stop();
    // Work that stop() may have queued on the control is run here, while both objects still exist.
    control_->runPendingTasks();
}

int32_t FilterRun::setProperty(const std::string& key, const std::string& value) {
    return filter_->setProperty(key.c_str(), value.c_str(), value.size() + 1);
}

std::string FilterRun::getProperty(const std::string& key, size_t room) {
    std::string buffer(room, '\0');
    if (filter_->getProperty(key.c_str(), buffer.data(), buffer.size()) != kHostOk) return {};
    // The buffer starts as zeros and a std::string ends in a zero, so the length search stops
    // within it even when the answer fills the room.
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

FrameCost FilterRun::runFrame(YuvPicture* picture, bool hdrInput) {
    control_->runPendingTasks();
    auto frame = HostRef<HostVideoFrame>::retain(new HostVideoFrame(
        bufferDescription(picture->bytes.data(), static_cast<int32_t>(picture->bytes.size()), picture->width,
                          picture->height, hdrInput ? kHostFormatI420x16 : kHostFormatI420)));
    if (hdrInput) {
        // BT.2100 (HLG or PQ), limited range.
        auto& d = frame->description();
        d.primaries = 9, d.transfer = picture->transfer, d.matrixCoefficients = 9, d.range = 1;
    }
    const size_t costsBefore = control_->costs().size();
    IHostVideoFrame* out = nullptr;
    const auto t0 = std::chrono::steady_clock::now();
    FrameCost cost;
    cost.result = filter_->adaptVideoFrame(HostRef<IHostVideoFrame>::retain(frame.get()).release(), &out);
    cost.totalMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const auto costs = control_->costs();
    // Without a new entry the filter reported nothing for this frame, and engineMs stays 0 rather
    // than repeating the previous frame's figure.
    if (costs.size() > costsBefore) cost.engineMs = costs.back();
    if (out) {
        out->getDescription(&last_);
        out->Release();
    } else {
        // No output frame was handed back, so the description is read from the input frame.
        frame->getDescription(&last_);
    }
    return cost;
}

std::vector<int> landmarkPoints(FilterRun& run, int face) {
    const std::string text = run.getProperty("algorithm_param##face" + std::to_string(face) + "##4");
    std::vector<int> xy;
    std::istringstream in(text);
    for (int v; in >> v;) xy.push_back(v);
    if (xy.size() % 2) xy.pop_back();
    return xy;
}

void drawPoints(BgrImage* image, const std::vector<int>& xy) {
    auto plot = [image](int x, int y) {
        if (x < 0 || y < 0 || x >= image->width || y >= image->height) return;
        uint8_t* p = &image->pixels[(size_t(y) * image->width + x) * 3];
        p[0] = 0, p[1] = 255, p[2] = 0;
    };
    for (size_t i = 0; i + 1 < xy.size(); i += 2)
        for (int d = -1; d <= 1; ++d) plot(xy[i] + d, xy[i + 1]), plot(xy[i], xy[i + 1] + d);
}

}  // namespace qel::host
