#pragma once
// The one provider the library registers: names its three filters and makes
// a filter for any name.
#include "host_ref.h"

namespace qel::ext {

inline constexpr int kExtensionCount = 3;
extern const HostExtensionRecord kExtensionTable[kExtensionCount];

class VideoProcessProvider : public host::RefCountedObject<IHostFilterProvider> {
public:
    void onAttach() override {}
    void listExtensions(HostExtensionRecord* records, int32_t* count) override;
    IHostRefCounted* createAudioFilter(const char*) override { return nullptr; }
    IHostVideoFilter* createVideoFilter(const char* name) override;
    IHostRefCounted* createOtherFilter(const char*) override { return nullptr; }
    void onDetach() override {}
};

// The factory handed to the host at load.
void createAndRegisterProvider();

}  // namespace qel::ext
