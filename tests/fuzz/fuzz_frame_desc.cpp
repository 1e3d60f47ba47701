// Frame descriptions as a host fills them, then the wrap and copy paths of the
// frame over planes of the sizes the input claims (always within the input:
// a host's sizes describe its own memory).
#include <algorithm>
#include <memory>
#include <vector>

#include "frame/video_frame_desc_check.h"
#include "fuzz_input.h"
#include "vistrel/i420_video_frame.h"
#include "vistrel/video_frame_desc.h"

using namespace qel::video;

namespace {

struct FrameFields {
    uint16_t width, height, strideY, strideU, strideV;
    uint8_t layout;
};

std::shared_ptr<I420VideoFrame> newFrame() {
    std::shared_ptr<I420VideoFrame> frame;
    makeSharedI420VideoFrame(frame, true);
    return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput in(data, size);
    const VideoFrameDesc desc = in.take<VideoFrameDesc>();
    (void)isValidFrameDesc(&desc);
    (void)isValidFrameDesc(nullptr);

    const FrameFields f = in.take<FrameFields>();
    const int layout = f.layout % 4;
    const uint32_t cutY = in.take<uint32_t>();
    const uint32_t cutU = in.take<uint32_t>();
    std::vector<uint8_t> memory(in.data(), in.data() + in.size());
    if (memory.size() < 3) return 0;
    // Three planes that together are exactly the rest of the input.
    const size_t sizeY = 1 + cutY % (memory.size() - 2);
    const size_t sizeU = 1 + cutU % (memory.size() - sizeY - 1);
    const size_t sizeV = memory.size() - sizeY - sizeU;
    uint8_t* y = memory.data();
    uint8_t* u = y + sizeY;
    uint8_t* v = u + sizeU;

    const auto wrapped = newFrame();
    const auto copied = newFrame();
    if (!wrapped || !copied) return 0;
    wrapped->WrapPlanesWithLayout(static_cast<int>(sizeY), y, static_cast<int>(sizeU), u, static_cast<int>(sizeV), v,
                                  f.width, f.height, f.strideY, f.strideU, f.strideV, layout);
    copied->CopyPlanesWithLayout(static_cast<int>(sizeY), y, static_cast<int>(sizeU), u, static_cast<int>(sizeV), v,
                                 f.width, f.height, f.strideY, f.strideU, f.strideV, layout);
    copied->CopyFrom(*wrapped);
    copied->PadRightEdge();
    wrapped->SetSize(f.width / 2 + 1, f.height / 2 + 1, 0, 0, 0);
    wrapped->SetWidth(f.strideY);
    wrapped->SetHeight(f.height + 1);
    wrapped->PadRightEdge();
    const auto again = newFrame();
    if (again) {
        again->CopyFrom(*wrapped);
        again->CopyPlanes(static_cast<int>(sizeY), y, static_cast<int>(sizeU), u, static_cast<int>(sizeV), v, f.width,
                          f.height, f.strideY, f.strideU, f.strideV);
        again->CopyFrom(*copied);
        again->PadRightEdge();
    }
    // Small allocations only: the frame's own limits are tested elsewhere.
    copied->AllocateWithLayout(std::min<int>(f.width, 512), std::min<int>(f.height, 512), f.strideY % 1024, 0, 0,
                               layout);
    copied->PadRightEdge();
    return 0;
}
