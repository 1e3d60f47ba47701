#pragma once
// The host SDK's objects and records as the extension sees them. Interfaces
// list their virtual functions in slot order; records have fixed layouts.
#include <cstddef>
#include <cstdint>

#define HOST_SDK_EXPORT __attribute__((visibility("default")))

// Every host object is counted. A reference passed by value belongs to the
// callee, which releases it when done.
class IHostRefCounted {
public:
    virtual void AddRef() = 0;
    // True while references remain.
    virtual bool Release() = 0;
    virtual bool HasOneRef() const = 0;
    virtual ~IHostRefCounted() = default;
};

enum HostFrameType : int32_t {
    kHostFrameBuffer = 0,
    kHostFrameNativeHandle = 2,
    kHostFrameTexture = 4,
    kHostFrameTextureWithBuffer = 5,
};

enum HostPixelFormat : int32_t {
    kHostFormatI420 = 1,
    kHostFormatI420x16 = 5,  // 16-bit samples, 4:2:0
};

struct HostFrameDescription {
    int32_t type;
    uint8_t reserved0[4];
    int32_t format;  // for a native handle the low half of the 64-bit handle
    uint8_t reserved1[4];
    void* data;
    int32_t size;  // bytes, or the texture id
    uint8_t reserved2[4];
    uint64_t outputValue;
    uint8_t reserved3[4];
    float matrix[16];
    int32_t yuvFormat;
    void* yuvData;
    int64_t yuvSize;
    int32_t passedOn;
    uint8_t reserved4[4];
    int32_t width;
    int32_t height;
    uint8_t reserved5[4];
    int32_t primaries;
    int32_t transfer;
    int32_t matrixCoefficients;
    int32_t range;
    uint8_t reserved6[12];
};
static_assert(sizeof(HostFrameDescription) == 176);
static_assert(offsetof(HostFrameDescription, type) == 0);
static_assert(offsetof(HostFrameDescription, format) == 8);
static_assert(offsetof(HostFrameDescription, data) == 16);
static_assert(offsetof(HostFrameDescription, size) == 24);
static_assert(offsetof(HostFrameDescription, outputValue) == 32);
static_assert(offsetof(HostFrameDescription, matrix) == 44);
static_assert(offsetof(HostFrameDescription, yuvFormat) == 108);
static_assert(offsetof(HostFrameDescription, yuvData) == 112);
static_assert(offsetof(HostFrameDescription, yuvSize) == 120);
static_assert(offsetof(HostFrameDescription, passedOn) == 128);
static_assert(offsetof(HostFrameDescription, width) == 136);
static_assert(offsetof(HostFrameDescription, height) == 140);
static_assert(offsetof(HostFrameDescription, primaries) == 148);
static_assert(offsetof(HostFrameDescription, transfer) == 152);
static_assert(offsetof(HostFrameDescription, matrixCoefficients) == 156);
static_assert(offsetof(HostFrameDescription, range) == 160);

// The 64-bit native handle of a type-2 frame, stored over format and the four bytes after it.
inline uint64_t hostNativeHandle(const HostFrameDescription& d) {
    uint64_t handle;
    __builtin_memcpy(&handle, reinterpret_cast<const uint8_t*>(&d) + offsetof(HostFrameDescription, format),
                     sizeof(handle));
    return handle;
}

using HostTaskFn = int32_t (*)(void* arg);

struct HostResourceTask {
    const char* name;
    HostTaskFn initFn;
    HostTaskFn releaseFn;
    void* arg;
    uint8_t flags[2];
};
static_assert(offsetof(HostResourceTask, name) == 0);
static_assert(offsetof(HostResourceTask, initFn) == 8);
static_assert(offsetof(HostResourceTask, releaseFn) == 16);
static_assert(offsetof(HostResourceTask, arg) == 24);
static_assert(offsetof(HostResourceTask, flags) == 32);

inline constexpr int32_t kHostLogInfo = 1;
inline constexpr int32_t kHostLogError = 4;

class IHostFilterControl : public IHostRefCounted {
public:
    virtual void reserved4() {}
    virtual void reserved5() {}
    virtual void fireEvent(const char* key, const char* value) = 0;
    virtual void log(int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4))) = 0;
    virtual void reportMessage(int32_t code, const char* text) = 0;
    virtual void reportValue(int32_t code, int32_t value) = 0;
    virtual void reportRecord(int32_t event, const int32_t* fields) = 0;
    virtual void postResourceTask(const HostResourceTask* task, int32_t* out) = 0;
    // The task has run when this returns.
    virtual void postResourceReleaseTask(const HostResourceTask* task, int32_t* out) = 0;
    virtual void reportCost(int32_t ms) = 0;
};

class IHostVideoFrame : public IHostRefCounted {
public:
    virtual void getDescription(HostFrameDescription* description) = 0;
    virtual void setDescription(const HostFrameDescription* description) = 0;
    // 0 when value was written.
    virtual int32_t queryAttribute(int32_t key, int32_t* value) = 0;
};

// Results of the filter's slots.
inline constexpr int32_t kHostOk = 0;
inline constexpr int32_t kHostFrameNotProcessed = 1;
inline constexpr int32_t kHostRefused = -1;
inline constexpr int32_t kHostNoValue = -2;
// The answer did not fit: the buffer holds its first size - 1 bytes.
inline constexpr int32_t kHostTruncated = -3;

class IHostVideoFilter : public IHostRefCounted {
public:
    virtual bool slot4() = 0;
    virtual void slot5() = 0;
    virtual bool slot6() = 0;
    virtual int32_t setProperty(const char* key, const char* value, size_t size) = 0;
    virtual int32_t getProperty(const char* key, char* value, size_t size) = 0;
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual bool slot11() = 0;
    virtual bool slot12() = 0;
    virtual int32_t getProcessMode(int32_t* mode) = 0;
    // By value: the filter owns the reference it is given.
    virtual int32_t setHostControl(IHostFilterControl* control) = 0;
    virtual int32_t slot15() = 0;
    virtual void getVideoFormatWanted(int32_t* type, int32_t* format) = 0;
    virtual int32_t processFrameAsync(IHostVideoFrame* frame) = 0;
    // in by value; *out is the caller's reference, replaced when the filter hands back another frame.
    virtual int32_t adaptVideoFrame(IHostVideoFrame* in, IHostVideoFrame** out) = 0;
    virtual bool slot19() = 0;
};

struct HostExtensionRecord {
    int32_t type;
    const char* name;
};
static_assert(sizeof(HostExtensionRecord) == 16);
static_assert(offsetof(HostExtensionRecord, name) == 8);

class IHostFilterProvider : public IHostRefCounted {
public:
    virtual void onAttach() = 0;
    // records has room for three.
    virtual void listExtensions(HostExtensionRecord* records, int32_t* count) = 0;
    virtual IHostRefCounted* createAudioFilter(const char* name) = 0;
    // A new reference, or null.
    virtual IHostVideoFilter* createVideoFilter(const char* name) = 0;
    virtual IHostRefCounted* createOtherFilter(const char* name) = 0;
    virtual void onDetach() = 0;
};

class IHostExtensionRegistry : public IHostRefCounted {
public:
    virtual void reserved4() {}
    // The registry takes over the reference.
    virtual void registerProvider(const char* name, IHostFilterProvider* provider) = 0;
};

using HostExtensionFactory = void (*)();

extern "C" {
HOST_SDK_EXPORT void hostRegisterExtensionFactory(const char* name, HostExtensionFactory factory);
// Not counted; null when nothing may register.
HOST_SDK_EXPORT IHostExtensionRegistry* hostGetExtensionRegistry();
HOST_SDK_EXPORT void hostDeclareProvider(const char* name, const int32_t* info);
}
