#pragma once
// The host side of the extension: loads the library, takes the provider it
// registers, and runs one filter over frames on this thread (which is also
// the host's resource thread).
#include <memory>
#include <string>
#include <vector>

#include "host_filter_control.h"
#include "host_ref.h"
#include "media_io.h"

namespace qel::host {

class RegistryForHost;

class ExtensionHost {
public:
    ExtensionHost();
    ~ExtensionHost();
    // dlopen and the extension's factory; false with a reason.
    bool load(const std::string& libraryPath, std::string* error);
    std::vector<HostExtensionRecord> filters() const;
    HostRef<IHostVideoFilter> createFilter(const std::string& name) const;

private:
    HostRef<RegistryForHost> registry_;
    void* library_ = nullptr;
};

struct FrameCost {
    int32_t result = 0;
    double totalMs = 0;   // the whole filter call
    double engineMs = 0;  // what the filter reported for the engine
};

class FilterRun {
public:
    // printLevel: host log lines at or above it go to stderr (0: none).
    FilterRun(HostRef<IHostVideoFilter> filter, int32_t printLevel);
    ~FilterRun();

    int32_t setProperty(const std::string& key, const std::string& value);
    // The answer text, or empty.
    std::string getProperty(const std::string& key, size_t room = 1 << 16);
    // Runs queued resource tasks, then the frame, in place. hdrInput: 16-bit samples.
    FrameCost runFrame(YuvPicture* picture, bool hdrInput);
    // The output description of the last frame.
    const HostFrameDescription& lastDescription() const { return last_; }
    HostFilterControl& control() { return *control_; }

private:
    HostRef<IHostVideoFilter> filter_;
    HostRef<HostFilterControl> control_;
    HostFrameDescription last_{};
};

// The landmark points of face i of the last frame, read back from the engine's
// parameter store; empty when it holds none.
std::vector<int> landmarkPoints(FilterRun& run, int face);
// Small crosses at each (x, y) pair.
void drawPoints(BgrImage* image, const std::vector<int>& xy);

}  // namespace qel::host
