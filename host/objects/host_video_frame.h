/*
 * Holds one frame description that the host and a filter exchange by copy, plus an optional
 * attribute value for queries. The copies are shallow: data and yuvData still point at the
 * caller's memory, which the frame never frees.
 */
#pragma once
// A host frame: one description, and the answer to attribute queries.
#include <cstring>
#include <optional>

#include "host_ref.h"

namespace qel::host {

class HostVideoFrame : public RefCountedObject<IHostVideoFrame> {
public:
    HostVideoFrame() { std::memset(&description_, 0, sizeof(description_)); }
    explicit HostVideoFrame(const HostFrameDescription& d) : description_(d) {}

    void getDescription(HostFrameDescription* d) override {
        if (d) *d = description_;
    }
    void setDescription(const HostFrameDescription* d) override {
        if (d) description_ = *d;
    }
    // The key is ignored: whichever attribute is asked for, the one stored value is the answer. On
    // failure value is left untouched.
    int32_t queryAttribute(int32_t, int32_t* value) override {
        if (!attribute_ || !value) return -1;
        *value = *attribute_;
        return 0;
    }

    // Gives direct access to the stored description, so edits through it show up in the next
    // getDescription.
    HostFrameDescription& description() { return description_; }
    // Empty: queries fail.
    void setAttribute(std::optional<int32_t> value) { attribute_ = value; }

private:
    HostFrameDescription description_;
    std::optional<int32_t> attribute_;
};

// A buffer-frame description of w x h at data.
inline HostFrameDescription bufferDescription(void* data, int32_t size, int32_t w, int32_t h, int32_t format) {
    HostFrameDescription d;
    // Clears the reserved bytes and the fields not set below, such as matrix and yuvData.
    std::memset(&d, 0, sizeof(d));
    d.type = kHostFrameBuffer;
    d.format = format;
    d.data = data;
    d.size = size;
    d.width = w;
    d.height = h;
    d.primaries = 1;
    d.transfer = 1;
    d.matrixCoefficients = 1;
    d.range = 1;
    return d;
}

}  // namespace qel::host
