// Parameter and command texts through a live engine: the JSON reader, every
// group's storing code and, for some inputs, a frame that reads what was stored.
// Needs a display (xvfb-run), as the engine does.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/effect_ids.h"
#include "engine/json_text.h"
#include "vistrel/parameter_keys.h"
#include "facade/video_process_engine_impl.h"
#include "frame_desc.h"
#include "fuzz_input.h"

using namespace qel::video;

namespace {

constexpr const char* kKeys[] = {
    keys::beauty_effect::kGroup,
    keys::beauty_custom::kGroup,
    keys::face_buffing::kGroup,
    keys::makeup::kGroup,
    keys::makeup_custom::kGroup,
    keys::style_makeup::kGroup,
    keys::face_shape_beauty::kGroup,
    keys::face_shape_area::kGroup,
    keys::face_shape_custom::kGroup,
    keys::filter_effect::kGroup,
    keys::color_enhance::kGroup,
    keys::lowlight::kGroup,
    keys::sharpen::kGroup,
    keys::encode::kGroup,
    keys::debug::kGroup,
    keys::engine::kGroup,
    keys::sdr_hdr::kCommand,
    keys::face_landmark::kCommand,
    keys::force_glfinish::kCommand,
    keys::face_beauty::kCommand,
    "no_such_group",
};
constexpr int kFrameWidth = 32;
constexpr int kFrameHeight = 24;

VideoProcessEngineImpl* engine = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine = new VideoProcessEngineImpl();
    if (engine->initialize(nullptr) != 0) {
        std::fprintf(stderr, "no GL context: run under xvfb-run -a\n");
        std::abort();
    }
    engine->setVideoEffects({kPublicBeauty, kPublicFaceShape, kPublicLowlight, kPublicColorEnhance, kPublicSharpen,
                             kPublicFilter, kPublicMakeup});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput in(data, size);
    const uint8_t selector = in.take<uint8_t>();
    const char* key = kKeys[(selector & 0x3f) % std::size(kKeys)];
    const std::string text = in.text();  // stops at an embedded NUL, as a C caller's would

    rapidjson::Document doc;
    parseJsonText(doc, text.c_str());
    engine->setParameter(key, text.c_str());
    engine->extraCommand(key, text.c_str());
    std::string back;
    engine->setEffectParameter(key, text.c_str(), text.c_str(), selector % 10);
    engine->getEffectParameter(key, text.c_str(), selector % 10, &back);
    if ((selector & 0x80) != 0) {
        std::vector<uint8_t> picture(kFrameWidth * kFrameHeight * 3 / 2, 100);
        VideoFrameDesc desc =
            test::rawDesc(picture.data(), static_cast<int64_t>(picture.size()), kFrameWidth, kFrameHeight);
        engine->processYUVFrame(&desc);
        // Back to the normal chain for the next input.
        engine->setParameter(keys::sdr_hdr::kCommand, R"({"mode": 0})");
    }
    return 0;
}
