// LUT files through a live engine: each input becomes a ".cube" or ".png" table
// named by the filter options, then one frame is drawn through it. A frame
// whose call fails must come back exactly as it went in. Needs a display
// (xvfb-run), as the engine does.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/effect_ids.h"
#include "vistrel/parameter_keys.h"
#include "facade/video_process_engine_impl.h"
#include "frame_desc.h"
#include "fuzz_input.h"

using namespace qel::video;

namespace {

constexpr int kFrameWidth = 32;
constexpr int kFrameHeight = 24;

VideoProcessEngineImpl* engine = nullptr;
std::filesystem::path folder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    folder = std::filesystem::temp_directory_path() / ("zelka_fuzz_lut_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    engine = new VideoProcessEngineImpl();
    if (engine->initialize(nullptr) != 0) {
        std::fprintf(stderr, "no GL context: run under xvfb-run -a\n");
        std::abort();
    }
    engine->setVideoEffects({kPublicFilter});
    const std::string root = R"({"filter_root": ")" + folder.string() + R"(/"})";
    engine->setParameter(keys::engine::kGroup, root.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A new name every time: a name the engine has cached is not read again.
    static unsigned counter = 0;
    fuzz::FuzzInput in(data, size);
    const uint8_t selector = in.take<uint8_t>();
    const std::string name = std::to_string(counter++) + ((selector & 1) != 0 ? ".png" : ".cube");
    const std::filesystem::path path = folder / name;
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(in.data(), 1, in.size(), file);
        std::fclose(file);
    }
    const std::string options = R"({"enable": true, "strength": )" + std::to_string((selector >> 1) / 127.0) +
                                R"(, "path": ")" + name + R"("})";
    engine->setParameter(keys::filter_effect::kGroup, options.c_str());

    std::vector<uint8_t> picture(kFrameWidth * kFrameHeight * 3 / 2);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 7);
    const std::vector<uint8_t> before = picture;
    VideoFrameDesc desc =
        test::rawDesc(picture.data(), static_cast<int64_t>(picture.size()), kFrameWidth, kFrameHeight);
    if (engine->processYUVFrame(&desc) != 0 && picture != before) {
        std::fprintf(stderr, "a failed frame call changed the caller's picture\n");
        std::abort();
    }
    std::filesystem::remove(path);
    return 0;
}
