/*
 * Stands between a host filter and a video engine: it creates and releases the engine, passes
 * parameters and effect-node commands on, and keeps copies of some options for its reports to the
 * host. The engine pointer is atomic and null until init has set the engine up, so each use tests
 * it first. Effect-node commands reach the engine only with a path that resolves inside the
 * material root. detach ends the init callback and waits for calls still running. The two static
 * tasks each take over a reference carried by their argument.
 */
#include "video_process.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <vector>

#include "extension_keys.h"
#include "vistrel/parameter_keys.h"
#include "json_document.h"
#include "vistrel/internal/path_confinement.h"

namespace qel::ext {

// No engine is made here; init does that. The clock must not be null, since sendRecordThrottled
// calls it unchecked.
VideoProcess::VideoProcess(host::HostRef<IHostFilterControl> control, EngineFactory factory, MillisClock clock)
    : hostControl_(std::move(control)), engineFactory_(factory), clock_(clock) {}

// The engine is released by the release task before the last reference goes.
VideoProcess::~VideoProcess() = default;

int VideoProcess::init() {
    int result = -1;
    // After detach no new engine is started.
    if (detached_.load(std::memory_order_acquire)) return result;
    if (!engine()) {
        video::IVideoProcessEngine* created = engineFactory_ ? engineFactory_(false) : nullptr;
        if (!created) {
            log(kHostLogError, "VideoProcess init error, code: %d", result);
            return result;
        }
        created->setObserver(this);
        result = created->initialize("");
        // result is reused for the effects call, so the outcome of initialize is kept apart. A
        // failing effects call is returned but does not take the error branch below.
        const bool initialized = result == 0;
        if (initialized)
            result = created->setVideoEffects(std::vector<int>(std::begin(kEffectChain), std::end(kEffectChain)));
        // Published once set up: the video thread may be in processFrame meanwhile.
        // A failed engine stays; it refuses every frame.
        engine_.store(created, std::memory_order_release);
        if (!initialized) {
            log(kHostLogError, "VideoProcess init error, code: %d", result);
            return result;
        }
    }
    tellInitCallback(true);
    log(kHostLogInfo, "VideoProcess init");
    return result;
}

int VideoProcess::release() {
    // The exchange hands the pointer to one caller only, so a second release finds null and cannot
    // delete the engine twice.
    if (video::IVideoProcessEngine* e = engine_.exchange(nullptr, std::memory_order_acq_rel)) {
        e->release();
        delete e;
    }
    tellInitCallback(false);
    log(kHostLogInfo, "VideoProcess release");
    return 0;
}

void VideoProcess::tellInitCallback(bool ok) {
    std::function<void(bool)> callback;
    {
        std::lock_guard lock(callbackMutex_);
        if (!initCallback_) return;
        callback = initCallback_;
        // Counted under the same lock that guards the copy: detach either clears the callback
        // before this point or sees the count and waits.
        ++runningCallbacks_;
    }
    // Called without the lock: the callback takes its filter's lock, which the
    // filter holds while it sets the callback.
    callback(ok);
    {
        std::lock_guard lock(callbackMutex_);
        --runningCallbacks_;
    }
    callbackDone_.notify_all();
}

// On return no call of the old callback is running or can start. It must not be called from inside
// that callback, as it would wait for itself for ever.
void VideoProcess::detach() {
    std::unique_lock lock(callbackMutex_);
    initCallback_ = nullptr;
    detached_.store(true, std::memory_order_release);
    callbackDone_.wait(lock, [this] { return runningCallbacks_ == 0; });
}

// Keeps the engine and sends it one command, a JSON object with a single member set to 1.
int VideoProcess::reset() {
    if (engine()) {
        const std::string command = std::string("{\"") + keys::render_command::kResetFirstInit + "\":1}";
        engine()->extraCommand(keys::render_command::kCommand, command.c_str());
    }
    log(kHostLogInfo, "VideoProcess reset");
    return 0;
}

// Returns the resolved path rather than the given one, so the engine gets exactly the path that
// was compared with the root.
std::optional<std::string> VideoProcess::confinedMaterialPath(const std::string& path) {
    namespace fs = std::filesystem;
    if (materialRoot_.empty()) {
        log(kHostLogError, "VideoProcess effect node refused, no %s is set: %s", kPropMaterialRoot, path.c_str());
        return std::nullopt;
    }
    // A root the file system cannot resolve confines nothing: refuse every path.
    const std::optional<fs::path> root = video::resolvedPath(materialRoot_);
    if (!root) {
        log(kHostLogError, "VideoProcess effect node refused, the %s cannot be resolved: %s", kPropMaterialRoot,
            materialRoot_.c_str());
        return std::nullopt;
    }
    fs::path candidate(path);
    // A relative path starts at the root, not at the working directory. Under /data/m, a/b becomes
    // /data/m/a/b, while ../x resolves to /data/x and is refused.
    if (candidate.is_relative()) candidate = *root / candidate;
    // Symbolic links and ".." are resolved before the comparison.
    const std::optional<fs::path> resolved = video::resolvedPath(candidate);
    if (resolved && video::isInsideFolder(*root, *resolved)) return resolved->string();
    log(kHostLogError, "VideoProcess effect node refused, path outside the material root: %s", path.c_str());
    return std::nullopt;
}

// Returns 0 on every path, so a refused or unknown command cannot be told from the result; a
// refused path shows only in the log.
int VideoProcess::handleEffectNodeCommand(const std::string& command, const std::string& json) {
    if (!engine()) return 0;
    const JsonDocument doc(json);
    const std::string path = doc.getString(kKeyMaterialPath, "");
    const int node = doc.getInt(kKeyNodeId, 0);
    const bool known = command == kCmdSetEffectNode || command == kCmdRemoveEffectNode ||
                       command == kCmdSaveEffectNodeConfig || command == kCmdResetEffectNodeConfig;
    // Unknown commands leave before the path check, which would otherwise log a refusal for them.
    if (!known) return 0;
    const std::optional<std::string> confined = confinedMaterialPath(path);
    if (!confined) return 0;
    // Points into confined, which has to outlive the engine calls below.
    const char* p = confined->c_str();
    if (command == kCmdSetEffectNode) engine()->setEffectNode(p, node, doc.getString(kKeyConfigName, ""));
    if (command == kCmdRemoveEffectNode) engine()->removeEffectNode(p, node);
    if (command == kCmdSaveEffectNodeConfig) engine()->saveEffectNodeConfig(p, node);
    if (command == kCmdResetEffectNodeConfig) engine()->resetEffectNodeConfig(p, node);
    return 0;
}

void VideoProcess::setParameter(const std::string& key, const std::string& value) {
    // Only the start of the key is compared, so any suffix is accepted. Missing members become
    // empty strings, and a missing type means float.
    if (key.starts_with(kParamPrefixSetEffectNodeParam)) {
        const JsonDocument doc(value);
        if (engine())
            engine()->setEffectParameter(doc.getString(kKeyOption, ""), doc.getString(kKeyKey, ""),
                                         doc.getString(kKeyValue, ""), doc.getInt(kKeyType, kValueFloat));
        return;
    }
    // The local copies below are updated even when there is no engine to receive the value.
    if (engine()) engine()->setParameter(key.c_str(), value.c_str());
    if (key == keys::beauty_effect::kGroup) applyBeautyOption(value);
    if (key == keys::sharpen::kGroup) applySharpenOption(value);
    if (key == keys::sdr_hdr::kCommand) applySdrHdrOption(value);
}

namespace {

// Out-of-range values are ignored, not clamped: with a max of 2, 2.5 leaves the field as it was. A
// missing member reads as -1 and fails the same test.
void storeUnit(const JsonDocument& doc, const char* key, float max, float* field) {
    const float v = static_cast<float>(doc.getDouble(key, -1.0));
    if (v >= 0.0f && v <= max) *field = v;
}

// Takes each ranged number of an options structure that the text holds within
// its range; every other member keeps its value.
struct RangedNumberReader {
    const JsonDocument& doc;

    void operator()(const char* key, float& field, video::ValueRange range) {
        // NaN fails both comparisons, so a missing member changes nothing whatever the range; a
        // plain number could lie inside it.
        const float v = static_cast<float>(doc.getDouble(key, std::numeric_limits<double>::quiet_NaN()));
        if (v >= range.min && v <= range.max) field = v;
    }
    void operator()(const char* key, int32_t& field, video::ValueRange range) {
        // An integer has no NaN to mark absence, so presence is tested first.
        if (!doc.hasNumber(key)) return;
        const int32_t v = doc.getInt(key, 0);
        if (v >= range.min && v <= range.max) field = v;
    }
    // Catches the members that fit neither overload above, such as those without a range, and
    // leaves them alone. For a ranged float or int32_t the plain overloads win over this template.
    template <typename T, typename... Tag>
    void operator()(const char* /*key*/, T& /*field*/, Tag...) {}
};

// Truncates: 0.755 gives 75, and a sharpness of 2 gives 200.
int32_t percent(float v) { return static_cast<int32_t>(v * 100.0f); }

}  // namespace

// Drops a record that comes 1000 ms or less after the last one sent: after 5000, 6000 is dropped
// and 6001 goes out. All options share this one timer, so a beauty record can hold back a sharpen
// record. The signed difference keeps a clock value behind the last one from looking like a huge
// gap. Callers must have checked hostControl_.
void VideoProcess::sendRecordThrottled(const int32_t (&fields)[6]) {
    const uint64_t now = clock_();
    if (static_cast<int64_t>(now - lastRecordTime_) > 1000) {
        hostControl_->reportRecord(kRecordParameters, fields);
        lastRecordTime_ = now;
    }
}

// The format must take exactly five doubles, in the order given here.
void VideoProcess::logParameters(const char* format) {
    log(kHostLogInfo, format, static_cast<double>(beauty_.smoothness), static_cast<double>(beauty_.lightness),
        static_cast<double>(beauty_.redness), static_cast<double>(beauty_.sharpness),
        static_cast<double>(beauty_.contrast));
}

void VideoProcess::applyBeautyOption(const std::string& value) {
    const JsonDocument doc(value);
    RangedNumberReader reader{doc};
    // Runs before the enable check, so the numbers are stored even when nothing is reported.
    video::reflect(reader, beauty_);
    // Only the number 1 counts: a JSON true is no number.
    if (doc.getInt(keys::beauty_effect::kEnable, 0) != 1 || !hostControl_) return;
    sendRecordThrottled({1, percent(beauty_.smoothness), percent(beauty_.lightness), percent(beauty_.redness),
                         beauty_.contrast, percent(beauty_.sharpness)});
    logParameters("VideoProcess  param beauty smooth %f, lightness %f, redness,%f sharpness %f contrast %f");
}

void VideoProcess::applySharpenOption(const std::string& value) {
    const JsonDocument doc(value);
    // The level shares its field with the beauty options, so later beauty records and log lines
    // show it too.
    storeUnit(doc, keys::sharpen::kSharpenLevel, 2.0f, &beauty_.sharpness);
    const int32_t maxCost = doc.getInt(keys::sharpen::kMaxCostTime, -1);
    // As unsigned, -1 becomes 4294967295, so one comparison refuses negative and missing values as
    // well as those above 100. The old limit then stays.
    if (static_cast<uint32_t>(maxCost) <= 100) maxCostTime_.store(maxCost, std::memory_order_relaxed);
    // Unlike the cost limit, a missing uid resets the stored one to 0.
    uid_.store(doc.getInt(keys::sharpen::kUid, 0), std::memory_order_relaxed);
    if (!hostControl_) return;
    sendRecordThrottled({3, 0, 0, 0, 0, percent(beauty_.sharpness)});
    logParameters("VideoProcess param sr sharpen smooth %f, lightness %f, redness,%f sharpness %f contrast %f");
}

void VideoProcess::applySdrHdrOption(const std::string& value) {
    const JsonDocument doc(value);
    const int32_t mode = doc.getInt(keys::sdr_hdr::kMode, 0);
    // Any mode is stored, and a missing one as 0, but only 1 and 2 are reported.
    sdrHdrMode_.store(mode, std::memory_order_relaxed);
    if ((mode != 1 && mode != 2) || !hostControl_) return;
    sendRecordThrottled({3, 0, 0, 0, 0, 0});
    log(kHostLogInfo, "VideoProcess param sdr hdr mode:%d", mode);
}

int VideoProcess::getEffectParameter(const std::string& option, const std::string& key, std::string* out,
                                     int valueType) {
    // out is left untouched when there is no engine.
    if (!engine()) return -1;
    return engine()->getEffectParameter(option.c_str(), key.c_str(), valueType, out);
}

// The argument carries one reference, which adopt takes over, so whoever posts the task must not
// drop it too. The task returns 0 even when init fails.
int32_t VideoProcess::videoProcessInitTask(void* arg) {
    if (!arg) return -1;
    auto process = host::HostRef<VideoProcess>::adopt(static_cast<VideoProcess*>(arg));
    process->init();
    return 0;
}

int32_t VideoProcess::videoProcessReleaseTask(void* arg) {
    if (!arg) return -1;
    // The adopted reference keeps the object alive until release has deleted the engine.
    auto process = host::HostRef<VideoProcess>::adopt(static_cast<VideoProcess*>(arg));
    process->release();
    return 0;
}

}  // namespace qel::ext
