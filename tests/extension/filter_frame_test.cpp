/*
 * Runs single frames through a VideoProcessFilter built on a fake engine and checks what comes
 * back: result codes, reference counts, journal entries and log lines. The usual path is start, a
 * first frame that makes the filter queue an init task on the host control, and runPendingTasks,
 * which creates the engine; later frames then reach it. The fake world's journal and the fake
 * clock are shared by fixture and tests, so a test clears the journal before the calls it counts.
 */
#include "filter_test_support.h"

namespace qel::ext::test {
namespace {

TEST_F(FilterTest, TheFirstFramePostsOneInitTaskAndFramesFailUntilTheEngineIsReady) {
    filter->start();
    EXPECT_EQ(adapt(frame()), kHostFrameNotProcessed);
    // The second frame is refused like the first but must not queue another init task, which the
    // count of one below shows.
    EXPECT_EQ(adapt(frame()), kHostFrameNotProcessed);
    EXPECT_EQ(control->pendingTasks(), 1u);
    EXPECT_EQ(fakeWorld().created, 0);
    control->runPendingTasks();
    auto f = frame();
    IHostVideoFrame* out = nullptr;
    EXPECT_EQ(adapt(f, &out), kHostOk);
    EXPECT_EQ(out, f.get());  // processed in place, handed back with a reference of its own
    // One reference is held by f and one by out; the reference that adapt handed in has been
    // released by now.
    EXPECT_EQ(f->refCount(), 2u);
    out->Release();
    EXPECT_EQ(fakeWorld().count("processYUVFrame"), 1u);
}

TEST_F(FilterTest, WithoutHostControlOrStartNoFrameIsProcessed) {
    // Started but given no host control, whereas the fixture's filter used further down has a
    // control and is not started.
    auto lone = makeFilter("vistrel", false);
    lone->start();
    auto f = frame();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(lone->adaptVideoFrame(host::HostRef<IHostVideoFrame>::retain(f.get()).release(), nullptr),
                  kHostFrameNotProcessed);
    EXPECT_EQ(f->refCount(), 1u);                 // every reference handed over was released
    EXPECT_EQ(adapt(f), kHostFrameNotProcessed);  // not started
    EXPECT_EQ(control->pendingTasks(), 0u);
    EXPECT_EQ(filter->adaptVideoFrame(nullptr, nullptr), kHostFrameNotProcessed);
    EXPECT_EQ(filter->processFrameAsync(host::HostRef<IHostVideoFrame>::retain(f.get()).release()),
              kHostFrameNotProcessed);
    EXPECT_EQ(f->refCount(), 1u);
}

TEST_F(FilterTest, AChangedFrameAttributeResetsTheEngine) {
    startEngine();
    fakeWorld().journal.clear();
    auto f = frame();
    // One frame object is reused so that just its attribute differs. Four frames give two resets,
    // so carrying an attribute is not enough to cause one; the total does not show which frames
    // did.
    for (std::optional<int32_t> value :
         {std::optional<int32_t>(0), std::optional<int32_t>(0), std::optional<int32_t>(1), std::optional<int32_t>()}) {
        f->setAttribute(value);
        adapt(f);
    }
    EXPECT_EQ(fakeWorld().count("extraCommand render_command {\"reset_first_init\":1}"), 2u);
}

TEST_F(FilterTest, PerFrameParametersFollowTheSwitchesAndTheFrameType) {
    startEngine();
    set("beauty_effect_option", R"({"enable":1})");
    fakeWorld().journal.clear();
    adapt(frame());
    EXPECT_EQ(engineParameters("face_beauty"),
              std::vector<std::string>{"setParameter face_beauty {\"enable_fb\":false}"});
    EXPECT_TRUE(engineParameters("face_landmark").empty());

    set("enable_face_beauty", "true");
    struct Case {
        const char* name;
        int32_t type, yuvFormat;
        int64_t yuvSize;
        bool landmarks;
    } cases[] = {
        {"buffer", kHostFrameBuffer, 0, 0, true},
        {"texture", kHostFrameTexture, 0, 0, false},
        {"texture without companion bytes", kHostFrameTextureWithBuffer, 1, 0, false},
        {"texture with companion", kHostFrameTextureWithBuffer, 1, 32 * 16 * 3 / 2, true},
        {"native handle", kHostFrameNativeHandle, 0, 0, false},
    };
    for (const Case& c : cases) {
        auto f = frame();
        auto& d = f->description();
        // yuvData is set in all cases, even where yuvSize is 0, so the third case shows that the
        // size decides whether companion bytes are usable.
        d.type = c.type, d.yuvFormat = c.yuvFormat, d.yuvSize = c.yuvSize, d.yuvData = pixels.data();
        fakeWorld().journal.clear();
        adapt(f);
        EXPECT_EQ(engineParameters("face_beauty"),
                  std::vector<std::string>{"setParameter face_beauty {\"enable_fb\":true}"})
            << c.name;
        // A grey frame holds no face: the text is the empty object.
        EXPECT_EQ(engineParameters("face_landmark"),
                  c.landmarks ? std::vector<std::string>{"setParameter face_landmark {}"} : std::vector<std::string>{})
            << c.name;
    }
}

TEST_F(FilterTest, AveragesAreLoggedAfterThe301stSuccessfulFrame) {
    startEngine();
    control->clear();
    fakeWorld().script.frameResult = -6;
    adapt(frame());  // failed frames do not count
    fakeWorld().script.frameResult = 0;
    // The frame in startEngine came before the engine and the one above failed, so neither counts:
    // these are successes 1 to 300 and the next is the 301st.
    for (int i = 0; i < 300; ++i) adapt(frame());
    EXPECT_EQ(control->countLines("VideoProcess <AdaptFrame> avg cost time: 0.0"), 0u);
    adapt(frame());
    // The test does not move the fake clock, hence an average of 0.0.
    EXPECT_EQ(control->countLines("VideoProcess <AdaptFrame> avg cost time: 0.0"), 1u);
    EXPECT_EQ(control->countLines("VideoProcess <FLM> avg cost time: 0.0, has error: 0"), 1u);
}

TEST_F(FilterTest, WantedFormatDependsOnNameAndModeAndIsLoggedEveryFiveSeconds) {
    struct Case {
        const char* name;
        const char* mode;
        int32_t format;
    } cases[] = {
        {"sdr_hdr_convertor", R"({"mode":1})", kHostFormatI420x16},
        {"sdr_hdr_convertor", R"({"mode":2})", kHostFormatI420},
        {"vistrel", R"({"mode":1})", kHostFormatI420},
    };
    for (const Case& c : cases) {
        filter = makeFilter(c.name);
        set("sdr_hdr_option", c.mode);
        int32_t type = -1, format = -1;
        filter->getVideoFormatWanted(&type, &format);
        EXPECT_EQ(type, kHostFrameBuffer) << c.name;
        EXPECT_EQ(format, c.format) << c.name << " " << c.mode;
    }
    control->clear();
    filter = makeFilter("vistrel");
    int32_t type, format;
    // The calls fall at 0 to 11 seconds and give two lines; logging at 0, 5 and 10 seconds would
    // give three.
    for (int second = 0; second < 12; ++second) {
        filter->getVideoFormatWanted(&type, &format);
        fakeNow() += 1000;
    }
    EXPECT_EQ(control->countLines("VideoProcessFilter::getVideoFormatWanted: type: 0, format: 1"), 2u);
    int32_t mode = -1;
    EXPECT_EQ(filter->getProcessMode(&mode), 0);
    EXPECT_EQ(mode, 0);
}

TEST_F(FilterTest, HostControlReferencesAreCounted) {
    const uint32_t before = control->refCount();
    auto f = makeFilter("sharpen");
    EXPECT_EQ(control->refCount(), before + 1);
    // The same control again, and an empty one, change nothing.
    f->setHostControl(host::HostRef<IHostFilterControl>::retain(control.get()).release());
    f->setHostControl(nullptr);
    EXPECT_EQ(control->refCount(), before + 1);
    f->start();  // the VideoProcess and the holder keep their own
    EXPECT_EQ(control->refCount(), before + 3);
    // The count taken at the top already included the fixture's own filter, so a return to it
    // means that f, its VideoProcess and its holder have all let go.
    f.reset();
    EXPECT_EQ(control->refCount(), before);
}

}  // namespace
}  // namespace qel::ext::test
