/*
 * Lets tests drive extension code without a real engine and check what it asked for. A FakeEngine
 * keeps no state of its own: it records calls and frames in the shared FakeEngineWorld and takes
 * scripted results from there. A test therefore sets the script first, runs the code, then reads
 * the journal. Time comes from a shared counter that moves only when a test changes it.
 */
#pragma once
// An engine stand-in for the extension layer's tests: every call is written
// to a journal as one text, results come from a script the test sets.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "vistrel/i_video_process_engine.h"

namespace qel::ext::test {

// The defaults make initialization and the YUV and texture frame calls return 0, so a test sets
// only the results it cares about.
struct FakeEngineScript {
    int initializeResult = 0;
    int frameResult = 0;
    uint32_t outTextureId = 0;
    uint64_t outValue = 0;
    // Keyed by group and key; a pair that is absent makes getEffectParameter fail.
    std::map<std::pair<std::string, std::string>, std::string> effectParameters;
};

// Shared by every fake engine of the test program; reset by the fixture.
struct FakeEngineWorld {
    FakeEngineScript script;
    std::vector<std::string> journal;
    std::vector<video::VideoFrameDesc> frames;
    // Only the pointers are kept, unlike frames, which holds copies of the descriptors. Don't
    // dereference them once the caller's frame may be gone.
    std::vector<const video::VideoFrameDesc*> companions;
    video::IVideoProcessEngineObserver* observer = nullptr;
    int created = 0;
    // Goes up in the constructor and down in the destructor, so a value above 0 at the end of a
    // test reveals an engine that was not deleted.
    int alive = 0;
    // Also zeroes alive, so engines should be destroyed first; one that outlives the reset would
    // take the count to -1.
    void reset() { *this = FakeEngineWorld(); }
    // Matches whole entries, arguments included; use starting() when only the beginning is known.
    size_t count(const std::string& entry) const {
        size_t n = 0;
        for (const auto& e : journal) n += e == entry;
        return n;
    }
    // Journal entries that start with prefix, in order.
    std::vector<std::string> starting(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& e : journal)
            if (e.rfind(prefix, 0) == 0) out.push_back(e);
        return out;
    }
};

FakeEngineWorld& fakeWorld();

class FakeEngine : public video::IVideoProcessEngine {
public:
    FakeEngine() { ++fakeWorld().created, ++fakeWorld().alive; }
    ~FakeEngine() override { --fakeWorld().alive; }
    int initialize(const char*) override { return note("initialize", fakeWorld().script.initializeResult); }
    // Kept in the world and not in the journal, so a test can call the observer as the engine
    // would.
    int setObserver(video::IVideoProcessEngineObserver* o) override {
        fakeWorld().observer = o;
        return 0;
    }
    const char* getInfoText() override { return ""; }
    int setResourceBundle(const char*) override { return 0; }
    // Ids are joined in call order, so {3, 7} is recorded as "setVideoEffects 3 7" and a changed
    // order gives a different entry.
    int setVideoEffects(const std::vector<int>& ids) override {
        std::string e = "setVideoEffects";
        for (int id : ids) {
            e += ' ';
            e += std::to_string(id);
        }
        return note(e, 0);
    }
    int setParameter(const char* key, const char* json) override {
        return note(std::string("setParameter ") + key + " " + json, 0);
    }
    int extraCommand(const char* key, const char* json) override {
        return note(std::string("extraCommand ") + key + " " + json, 0);
    }
    int processYUVFrame(const video::VideoFrameDesc* f) override {
        fakeWorld().frames.push_back(*f);
        return note("processYUVFrame", fakeWorld().script.frameResult);
    }
    int processTextureFrame(const video::VideoFrameDesc* t, const video::VideoFrameDesc* yuv, uint32_t* id,
                            uint64_t* value) override {
        fakeWorld().frames.push_back(*t);
        fakeWorld().companions.push_back(yuv);
        *id = fakeWorld().script.outTextureId;
        *value = fakeWorld().script.outValue;
        return note("processTextureFrame", fakeWorld().script.frameResult);
    }
    // Returns -5 whatever frameResult says.
    int processHandleFrame(const video::VideoFrameDesc* f) override {
        fakeWorld().frames.push_back(*f);
        return note("processHandleFrame", -5);
    }
    int setEffectNode(const char* path, int node, const char* config) override {
        return note(std::string("setEffectNode ") + path + " " + std::to_string(node) + " " + config, 0);
    }
    int removeEffectNode(const char* path, int node) override {
        return note(std::string("removeEffectNode ") + path + " " + std::to_string(node), 0);
    }
    int saveEffectNodeConfig(const char* path, int node) override {
        return note(std::string("saveEffectNodeConfig ") + path + " " + std::to_string(node), 0);
    }
    int resetEffectNodeConfig(const char* path, int node) override {
        return note(std::string("resetEffectNodeConfig ") + path + " " + std::to_string(node), 0);
    }
    int getEffectParameter(const char* group, const char* key, int, std::string* out) override {
        auto& params = fakeWorld().script.effectParameters;
        auto it = params.find({group, key});
        // Leaves *out untouched on a miss. Lookups add no journal entry.
        if (it == params.end()) return -1;
        *out = it->second;
        return 0;
    }
    int setEffectParameter(const char* group, const char* key, const char* text, int type) override {
        return note(std::string("setEffectParameter ") + group + " " + key + " " + text + " " + std::to_string(type),
                    0);
    }
    int release() override { return note("release", 0); }

private:
    // Records the entry before handing back the result, so calls scripted to fail are in the
    // journal too.
    static int note(const std::string& entry, int result) {
        fakeWorld().journal.push_back(entry);
        return result;
    }
};

// Matches the factory VideoProcess takes; the flag is ignored.
inline video::IVideoProcessEngine* makeFakeEngine(bool) { return new FakeEngine; }

// A clock the test moves by hand.
inline uint64_t& fakeNow() {
    // One counter for the whole test program, as the function is inline; returned by reference so
    // tests can assign or advance it.
    static uint64_t now = 100000;
    return now;
}
inline uint64_t fakeClock() { return fakeNow(); }

}  // namespace qel::ext::test
