/*
 * Loads the extension with dlopen, finds the factory by its plain C name and uses the engine
 * through its interface alone, before any initialisation.
 */
#include <dlfcn.h>

#include <gtest/gtest.h>

#include "vistrel/i_video_process_engine.h"

namespace {

using Factory = qel::video::IVideoProcessEngine* (*)(bool);

// The shared object the host loads exports the factory under its C name.
TEST(EngineExport, FactoryIsExportedWithCLinkage) {
    void* library = dlopen(ZELKA_EXTENSION_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto create = reinterpret_cast<Factory>(dlsym(library, "createVideoProcessEngine"));
    ASSERT_NE(create, nullptr) << dlerror();
    EXPECT_EQ(dlsym(library, "_ZN3qel5video22VideoProcessEngineImplC1Ev"), nullptr) << "internals stay hidden";

    qel::video::IVideoProcessEngine* engine = create(false);
    ASSERT_NE(engine, nullptr);
    EXPECT_STREQ(engine->getInfoText(), "");
    EXPECT_EQ(engine->processHandleFrame(nullptr), -5);
    EXPECT_EQ(engine->release(), -3);
    EXPECT_EQ(engine->setVideoEffects({104}), -3);
    // The engine must go before dlclose, because its destructor is code inside the library.
    delete engine;
    dlclose(library);
}

}  // namespace
