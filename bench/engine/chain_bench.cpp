// The effect chain through the engine facade on the sample photo at 1280x720
// and 1920x1080: beauty + face shape + makeup + filter, every effect alone and
// every effect off. Per frame it reports the calling thread's CPU time
// ("cpu_ms"), the wall time ("wall_ms"), the draws and the passes (runs of
// draws into one framebuffer binding: each pass depends on the one before);
// then, over a few frames drawn node by node, each finished on its own, the
// same per chain node ("<node>_cpu_ms", "<node>_wall_ms", "<node>_passes",
// "<node>_draws").
//
// The measure that counts is the one-thread cost: the software renderer on
// the calling thread, pinned to one core, under xvfb:
//   LP_NUM_THREADS=0 taskset -c 3 xvfb-run -a build/dev/bench/engine/chain_bench
#include <benchmark/benchmark.h>
#include <libyuv.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "engine/effect_ids.h"
#include "engine_bench_support.h"
#include "frame/i420_size.h"
#include "frame_desc.h"
#include "gl_bench_support.h"
#include "processing/native_render_engine.h"
#include "gpu_implement/gl/resources/image_util.h"

namespace {

using namespace qel::video;

const std::string kSource = ZELKA_SOURCE_DIR;

// ---- draw and pass counts, through libepoxy's dispatch pointers ----

struct DrawCounts {
    int64_t draws = 0;
    int64_t passes = 0;
};

DrawCounts gCounts;
bool gBoundSinceDraw = true;
PFNGLDRAWARRAYSPROC gDrawArrays = nullptr;
PFNGLBINDFRAMEBUFFERPROC gBindFramebuffer = nullptr;

// Each call goes through libepoxy's own pointer, put back for the call: until
// a function is first called that pointer is a stub that resolves the entry
// and rewrites the pointer, and it must not find the counter there.
void GLAPIENTRY countedDrawArrays(GLenum mode, GLint first, GLsizei count) {
    ++gCounts.draws;
    if (gBoundSinceDraw) ++gCounts.passes;
    gBoundSinceDraw = false;
    epoxy_glDrawArrays = gDrawArrays;
    gDrawArrays(mode, first, count);
    gDrawArrays = epoxy_glDrawArrays;
    epoxy_glDrawArrays = countedDrawArrays;
}

void GLAPIENTRY countedBindFramebuffer(GLenum target, GLuint framebuffer) {
    if (target != GL_READ_FRAMEBUFFER) gBoundSinceDraw = true;
    epoxy_glBindFramebuffer = gBindFramebuffer;
    gBindFramebuffer(target, framebuffer);
    gBindFramebuffer = epoxy_glBindFramebuffer;
    epoxy_glBindFramebuffer = countedBindFramebuffer;
}

void countDraws() {
    if (epoxy_glDrawArrays != countedDrawArrays) {
        gDrawArrays = epoxy_glDrawArrays;
        epoxy_glDrawArrays = countedDrawArrays;
    }
    if (epoxy_glBindFramebuffer != countedBindFramebuffer) {
        gBindFramebuffer = epoxy_glBindFramebuffer;
        epoxy_glBindFramebuffer = countedBindFramebuffer;
    }
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

double wallMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// ---- the frame and its face ----

// The 320 x 320 photo scaled to h x h in the middle of a grey w x h I420 frame,
// and its "face_landmark" text moved with it.
struct BenchFrame {
    std::vector<uint8_t> i420;
    std::string landmarks;
};

std::string scaledPoints(const std::string& text, float scale, float dx) {
    std::string out;
    size_t i = 0;
    bool isX = true;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        size_t end = i;
        while (end < text.size() && text[end] != ' ') ++end;
        if (end == i) break;
        const float v = std::stof(text.substr(i, end - i));
        out += std::to_string(static_cast<int>(v * scale + (isX ? dx : 0.0f) + 0.5f)) + " ";
        isX = !isX;
        i = end;
    }
    return out;
}

std::string jsonMember(const std::string& json, const std::string& key) {
    const std::string open = "\"" + key + "\":\"";
    const size_t start = json.find(open);
    if (start == std::string::npos) return {};
    const size_t from = start + open.size();
    return json.substr(from, json.find('"', from) - from);
}

const BenchFrame& benchFrame(int w, int h) {
    static std::map<int, BenchFrame> frames;
    auto found = frames.find(w);
    if (found != frames.end()) return found->second;
    BenchFrame& f = frames[w];
    const auto photo = ImageUtil::loadPngFromFile((kSource + "/tests/data/astronaut.png").c_str());
    if (!photo) return f;
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4, 128);
    const int x0 = (w - h) / 2;
    libyuv::ARGBScale(photo->data.data(), photo->width * 4, photo->width, photo->height, rgba.data() + x0 * 4, w * 4, h,
                      h, libyuv::kFilterBilinear);
    const int cw = i420ChromaExtent(w);
    const size_t ySize = static_cast<size_t>(w) * h;
    f.i420.resize(ySize + 2 * static_cast<size_t>(i420ChromaPlaneSize(w, h)));
    uint8_t* y = f.i420.data();
    uint8_t* u = y + ySize;
    uint8_t* v = u + i420ChromaPlaneSize(w, h);
    libyuv::ABGRToI420(rgba.data(), w * 4, y, w, u, cw, v, cw, w, h);

    std::string json;
    std::FILE* in = std::fopen((kSource + "/tests/data/astronaut_face_landmark.json").c_str(), "rb");
    if (in != nullptr) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), in)) > 0) json.append(buffer, n);
        std::fclose(in);
    }
    const float scale = static_cast<float>(h) / static_cast<float>(photo->height);
    f.landmarks = "{\"face0\":\"" + scaledPoints(jsonMember(json, "face0"), scale, static_cast<float>(x0)) +
                  "\",\"box0\":\"" + scaledPoints(jsonMember(json, "box0"), scale, static_cast<float>(x0)) +
                  "\",\"face_covered0\":false,\"lip_covered0\":false,\"rotation\":0}";
    return f;
}

// ---- the cases ----

struct Setting {
    const char* key;
    std::string json;
};

enum EffectBit : unsigned {
    kBeauty = 1,
    kFaceShape = 2,
    kMakeup = 4,
    kFilter = 8,
    kSharpen = 16,
    kColourEnhance = 32,
    kLowlight = 64,
};

std::vector<Setting> settingsFor(unsigned effects) {
    std::vector<Setting> s;
    // The command-line host's sample settings and sample makeup.
    if (effects & kBeauty) {
        s.push_back({"beauty_effect_option",
                     R"({"enable":1,"smoothness":0.8,"lightness":0.5,"redness":0.2,"sharpness":0.3,"contrast":1})"});
    }
    if (effects & kFaceShape) s.push_back({"face_shape_beauty_option", R"({"enable":1,"style":0,"intensity":70})"});
    if (effects & kMakeup) {
        s.push_back({"engine_param", "{\"makeup_root\":\"" + kSource + "/samples/makeup\"}"});
        s.push_back({"makeup_options",
                     R"({"enable_mu":1,"blushStyle":1,"blushStrength":0.6,"lipStyle":1,"lipStrength":0.7,)"
                     R"("facialStyle":1,"facialStrength":0.5,"browStyle":1,"browStrength":0.5,)"
                     R"("shadowStyle":1,"shadowStrength":0.5,"lashStyle":1,"lashStrength":0.7,)"
                     R"("pupilStyle":1,"pupilStrength":0.4,"wocanStyle":1,"wocanStrength":0.5})"});
    }
    if (effects & kFilter)
        s.push_back({"filter_effect_option", R"({"enable":1,"path":"built_in_whiten_filter","strength":0.6})"});
    if (effects & kSharpen) s.push_back({"sharpen_option", R"({"enable":1})"});
    if (effects & kColourEnhance) s.push_back({"color_enhance_option", R"({"enable":1,"strength":0.5})"});
    if (effects & kLowlight) s.push_back({"lowlight_enhance_option", R"({"enable":1,"mode":1})"});
    return s;
}

const char* nodeName(int id) {
    switch (id) {
        case kInnerYUVToTexture:
            return "input";
        case kInnerYUVOutput:
            return "output";
        case kInnerBeauty:
            return "beauty";
        case kInnerColorEnhance:
            return "colour";
        case kInnerLowlight:
            return "lowlight";
        case kInnerSharpen:
            return "sharpen";
        case kInnerFaceShape:
            return "shape";
        case kInnerFilter:
            return "filter";
        case kInnerMakeup:
            return "makeup";
        default:
            return "other";
    }
}

struct NodeCost {
    double cpu = 0, wall = 0;
    DrawCounts counts;
};

void BM_Chain(benchmark::State& state, unsigned effects) {
    const int w = static_cast<int>(state.range(0));
    const int h = static_cast<int>(state.range(1));
    const BenchFrame& source = benchFrame(w, h);
    if (source.i420.empty()) return state.SkipWithError("no sample photo");
    auto engine = bench::openEngine(state);
    if (!engine) return;
    // The host's list, in the host's order.
    engine->setVideoEffects({kPublicLowlight, kPublicColorEnhance, kPublicBeauty, kPublicMakeup, kPublicFaceShape,
                             kPublicSharpen, kPublicFilter});
    for (const Setting& s : settingsFor(effects)) engine->setParameter(s.key, s.json.c_str());

    std::vector<uint8_t> frame = source.i420;
    VideoFrameDesc desc = test::rawFrameDesc(frame, w, h, 1, {kColourCodeUnset, kColourCodeUnset, 1, 0});
    // As the host does it: the landmarks and the face-beauty switch before every frame.
    const auto processFrame = [&] {
        std::memcpy(frame.data(), source.i420.data(), frame.size());
        engine->setParameter("face_landmark", source.landmarks.c_str());
        engine->setParameter("face_beauty", R"({"enable_fb":true})");
        return engine->processYUVFrame(&desc);
    };
    for (int i = 0; i < 3; ++i) {
        if (processFrame() != 0) return state.SkipWithError("frame not processed");
    }
    countDraws();

    double cpu = 0, wall = 0;
    DrawCounts counts;
    for (auto _ : state) {
        gCounts = {};
        const double c0 = threadCpuMs(), w0 = wallMs();
        if (processFrame() != 0) return state.SkipWithError("frame not processed");
        cpu += threadCpuMs() - c0;
        wall += wallMs() - w0;
        counts.draws += gCounts.draws;
        counts.passes += gCounts.passes;
    }
    const auto frames = static_cast<double>(state.iterations());
    state.counters["cpu_ms"] = cpu / frames;
    state.counters["wall_ms"] = wall / frames;
    state.counters["draws"] = static_cast<double>(counts.draws) / frames;
    state.counters["passes"] = static_cast<double>(counts.passes) / frames;

    // Node by node: each draw finished before the next starts.
    std::map<std::string, NodeCost> nodes;
    double nodeCpu = 0, nodeWall = 0;
    DrawCounts nodeCounts;
    engine->renderEngine()->setNodeProbe([&](const EffectBase& node, bool done) {
        glFinish();
        if (!done) {
            nodeCpu = threadCpuMs(), nodeWall = wallMs();
            nodeCounts = gCounts;
            return;
        }
        NodeCost& cost = nodes[nodeName(node.effectId)];
        cost.cpu += threadCpuMs() - nodeCpu;
        cost.wall += wallMs() - nodeWall;
        cost.counts.draws += gCounts.draws - nodeCounts.draws;
        cost.counts.passes += gCounts.passes - nodeCounts.passes;
    });
    const int probed = state.iterations() < 5 ? static_cast<int>(state.iterations()) : 5;
    for (int i = 0; i < probed; ++i) processFrame();
    engine->renderEngine()->setNodeProbe(nullptr);
    for (const auto& [name, cost] : nodes) {
        state.counters[name + "_cpu_ms"] = cost.cpu / probed;
        state.counters[name + "_wall_ms"] = cost.wall / probed;
        state.counters[name + "_passes"] = static_cast<double>(cost.counts.passes) / probed;
        state.counters[name + "_draws"] = static_cast<double>(cost.counts.draws) / probed;
    }
}

struct Case {
    const char* name;
    unsigned effects;
};

const Case kCases[] = {
    {"off", 0},
    {"beauty+shape+makeup+filter", kBeauty | kFaceShape | kMakeup | kFilter},
    {"beauty", kBeauty},
    {"shape", kFaceShape},
    {"makeup", kMakeup},
    {"filter", kFilter},
    {"sharpen", kSharpen},
    {"colour", kColourEnhance},
    {"lowlight", kLowlight},
};

const bool kRegistered = [] {
    for (const Case& c : kCases) {
        const unsigned effects = c.effects;
        benchmark::RegisterBenchmark((std::string("Chain/") + c.name).c_str(),
                                     [effects](benchmark::State& state) { BM_Chain(state, effects); })
            ->Args({1280, 720})
            ->Args({1920, 1080})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return true;
}();

}  // namespace

int main(int argc, char** argv) { return qel::video::bench::runBenchmarks(argc, argv); }
