// Properties, start, stop and the replay of settings to a new engine.
#include "decimal_text.h"
#include "video_process_filter.h"

#include <array>
#include <charconv>
#include <cstring>

#include "vistrel/parameter_keys.h"
#include "extension_keys.h"
#include "json_document.h"

namespace qel::ext {

namespace {

// Read by synchronous calls that may come while the library is still loading.
constexpr std::array<std::string_view, 4> kEffectNodeCommands = {kCmdSetEffectNode, kCmdRemoveEffectNode,
                                                                 kCmdSaveEffectNodeConfig, kCmdResetEffectNodeConfig};

// Pairs a face area number with the strength that is reported for it until the host has set one.
struct AreaStrength {
    int32_t area;
    int32_t strength;
};
// Scanned by areaDefaultText; an area that is not listed, such as 303, is answered with strength
// 0.
constexpr AreaStrength kFaceShapeDefaultStrength[] = {{100, 50}, {200, 50}, {302, 10}, {304, 50},
                                                      {305, 50}, {306, 50}, {400, 20}, {402, 30}};

// Decides which road a property takes in setProperty: these commands are queued in order, while
// other keys are cached with their latest text.
bool isEffectNodeCommand(std::string_view key) {
    for (std::string_view c : kEffectNodeCommands)
        if (key == c) return true;
    return false;
}

// A number whose integer value is 1, or the literal true.
bool enableRule(const JsonDocument& doc, const char* key) { return doc.getBool(key, false) || doc.getInt(key, 0) == 1; }

// Leading blanks and a sign allowed, characters after the digits ignored.
bool parseLeadingInt(std::string_view text, int32_t* value) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    // One sign is consumed by hand because from_chars accepts a minus but no plus.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Held in 64 bits so that "-2147483648", whose magnitude does not fit an int32, is read whole
    // before the range check.
    int64_t magnitude = 0;
    const auto r = std::from_chars(text.data() + i, text.data() + text.size(), magnitude);
    // Blank text or a lone sign gives from_chars no digits and is refused, while "-12abc" yields
    // -12.
    if (r.ec != std::errc() || r.ptr == text.data() + i) return false;
    // Refuses a second sign: in "+-5" the plus is skipped above and from_chars would read -5.
    // Reading text[i] stays in range because from_chars consumed at least one character from
    // there.
    if (text[i] == '-' || text[i] == '+') return false;
    const int64_t v = negative ? -magnitude : magnitude;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    *value = static_cast<int32_t>(v);
    return true;
}

// The engine_param text of a device score; empty for a score of 0 or below.
std::string deviceBandText(int32_t score) {
    if (score < 1) return {};
    // A score of 95 gives 0, 85 gives 1, and 1 to 79 give 2. The band is a character, so it is
    // appended as a digit and becomes an unquoted JSON number.
    const char band = score >= 90 ? '0' : score >= 80 ? '1' : '2';
    return std::string("{ \"") + keys::engine::kDevice + "\" : " + band + "\n }";
}

}  // namespace

VideoProcessFilter::VideoProcessFilter(const char* name, EngineFactory factory, MillisClock clock)
    : filterName_(name ? name : ""), engineFactory_(factory), clock_(clock) {}

VideoProcessFilter::~VideoProcessFilter() {
    // Must come before hostControl_ is reset, since retire posts the release task through that
    // control.
    retire(std::move(videoProcess_), engineStarted_.exchange(false, std::memory_order_relaxed));
    hostControl_.reset();
    landmarkHolder_.reset();
}

// Takes the process by value, so the caller gives up its reference; a null one, as in the
// destructor after stop(), ends at once. Call it without filterMutex_: detach waits for a running
// callback, and that callback may itself be waiting for the mutex in onEngineReady.
void VideoProcessFilter::retire(host::HostRef<VideoProcess> process, bool engineStarted) {
    if (!process) return;
    // Detached first, without the filter's lock: a callback that is running
    // finishes, and a task still queued neither calls back into this filter
    // nor creates an engine nobody would release.
    process->detach();
    // With no init task posted there is no engine to release, and dropping the reference is
    // enough.
    if (!engineStarted) return;
    host::HostRef<IHostFilterControl> control;
    {
        // Held only for the copy. The task is posted without it, so a host that calls back into
        // this filter from the post does not block on its own thread.
        std::lock_guard lock(filterMutex_);
        control = hostControl_;
    }
    // Comes before AddRef, because a reference taken for a task that is never posted would never
    // be dropped.
    if (!control) return;
    // The task carries its own reference; the callback drops it.
    process->AddRef();
    // Mirrors postEngineInitTask: here the init slot is null and the release slot is filled.
    const HostResourceTask task{kResourceTaskName,
                                nullptr,
                                &VideoProcess::videoProcessReleaseTask,
                                process.get(),
                                {kResourceTaskFlags[0], kResourceTaskFlags[1]}};
    int32_t out = 0;
    control->postResourceReleaseTask(&task, &out);
}

// Yields at least one piece and keeps empty ones, so with "|" as delimiter "a||b" gives "a", "",
// "b". answerQuery relies on this when it counts pieces.
std::vector<std::string> VideoProcessFilter::splitByDelimiter(std::string_view text, std::string_view delimiter) {
    std::vector<std::string> pieces;
    size_t pos = 0;
    // An empty delimiter would match at every position without moving pos forward, so the text is
    // then returned whole.
    if (!delimiter.empty()) {
        for (size_t hit; (hit = text.find(delimiter, pos)) != std::string_view::npos; pos = hit + delimiter.size())
            pieces.emplace_back(text.substr(pos, hit - pos));
    }
    pieces.emplace_back(text.substr(pos));
    return pieces;
}

// Face beauty counts only together with the beauty switch, while face shape or makeup alone is
// enough. Call it after changing one of these four switches, or adaptVideoFrame keeps acting on
// the old answer.
void VideoProcessFilter::updateLandmarkNeeded() {
    const bool needed =
        (beautyEnabled_.load(std::memory_order_relaxed) && faceBeautyEnabled_.load(std::memory_order_relaxed)) ||
        faceShapeEnabled_.load(std::memory_order_relaxed) || makeupEnabled_.load(std::memory_order_relaxed);
    landmarkNeeded_.store(needed, std::memory_order_relaxed);
}

// Asks the process for the three switches an effect node can change. An option that yields no text
// counts as off. The face beauty switch is left alone, because it comes from a host property. The
// caller has to run updateLandmarkNeeded afterwards.
void VideoProcessFilter::readBackSwitches(VideoProcess* process) {
    auto isOn = [process](const char* option, const char* key) {
        std::string text;
        process->getEffectParameter(option, key, &text, kValueBool);
        return text == "true";
    };
    beautyEnabled_.store(isOn(keys::beauty_effect::kGroup, keys::beauty_effect::kEnable), std::memory_order_relaxed);
    faceShapeEnabled_.store(isOn(keys::face_shape_beauty::kGroup, keys::face_shape_beauty::kEnable),
                            std::memory_order_relaxed);
    makeupEnabled_.store(isOn(keys::makeup::kGroup, keys::makeup::kEnable), std::memory_order_relaxed);
}

// Stores a property for later engines, forwards it to the present wrapper, and then updates the
// switches the frame path reads. Texts are parsed again for those switches, so a malformed one
// still reaches the cache and the wrapper.
int32_t VideoProcessFilter::setProperty(const char* key, const char* value, size_t size) {
    if (!key || !value || size == 0 || size > kMaxHostBufferSize) return kHostRefused;
    // The host's size bounds the value: a text without its NUL is never over-read.
    const std::string text(value, strnlen(value, size));
    // Returns early, so the root never enters the cache; start() hands it to each new wrapper
    // instead.
    if (std::strcmp(key, kPropMaterialRoot) == 0) {
        std::lock_guard lock(filterMutex_);
        materialRoot_ = text;
        if (videoProcess_) videoProcess_->setMaterialRoot(materialRoot_);
        return kHostOk;
    }
    std::string cacheKey(key);
    // Gives each area its own cache entry: for area 302 the key becomes the group name followed by
    // 302. Otherwise setting a second area would overwrite the first, and only the last would be
    // replayed.
    if (cacheKey == keys::face_shape_area::kGroup) {
        const int32_t area = JsonDocument(text).getInt(keys::face_shape_area::kArea, -1);
        if (area >= 0) appendDecimal(&cacheKey, area);
    }

    host::HostRef<VideoProcess> process;
    {
        // Forwarding and storing share one lock with the replay in onEngineReady, so a new value
        // is either part of the replay or arrives after it, never before an older one.
        std::lock_guard lock(filterMutex_);
        process = videoProcess_;
        if (isEffectNodeCommand(cacheKey)) {
            if (process) process->handleEffectNodeCommand(cacheKey, text);
            // Queued rather than cached, because two commands of the same name must both reach the
            // engine, in the order given.
            if (!engineStarted_.load(std::memory_order_relaxed)) pendingNodeCommands_.emplace_back(cacheKey, text);
        } else {
            if (process) process->setParameter(cacheKey, text);
            propertyCache_[cacheKey] = text;
        }
    }

    if (cacheKey == kPropEnableFaceBeauty) faceBeautyEnabled_.store(text == "true", std::memory_order_relaxed);
    if (cacheKey == keys::face_shape_beauty::kGroup)
        faceShapeEnabled_.store(enableRule(JsonDocument(text), keys::face_shape_beauty::kEnable),
                                std::memory_order_relaxed);
    // A makeup text that does not mention the enable key leaves the switch as it was, whereas the
    // beauty and face shape groups read a missing key as off.
    if (cacheKey == keys::makeup::kGroup && text.find(keys::makeup::kEnable) != std::string::npos)
        makeupEnabled_.store(enableRule(JsonDocument(text), keys::makeup::kEnable), std::memory_order_relaxed);
    // What a node command does to the switches is not read from its text but asked back from the
    // process.
    if ((cacheKey == kCmdSetEffectNode || cacheKey == kCmdRemoveEffectNode) && process) readBackSwitches(process.get());
    if (cacheKey == keys::beauty_effect::kGroup)
        beautyEnabled_.store(enableRule(JsonDocument(text), keys::beauty_effect::kEnable), std::memory_order_relaxed);
    updateLandmarkNeeded();
    if (cacheKey == keys::sdr_hdr::kCommand)
        sdrHdrMode_.store(JsonDocument(text).getInt(keys::sdr_hdr::kMode, 0), std::memory_order_relaxed);
    if (cacheKey == kPropDeviceInfo && process) {
        const JsonDocument doc(text);
        // The device text itself was already forwarded above; this adds the derived band. A
        // missing score, or one below 1, sends nothing more.
        if (doc.hasKey(kKeyScore))
            if (const std::string band = deviceBandText(doc.getInt(kKeyScore, 0)); !band.empty())
                process->setParameter(keys::engine::kGroup, band);
    }
    return kHostOk;
}

// Builds the answer for an area the host has not set: 302 gives strength 10.
std::string VideoProcessFilter::areaDefaultText(int32_t area) const {
    int32_t strength = 0;
    for (const AreaStrength& a : kFaceShapeDefaultStrength)
        if (a.area == area) strength = a.strength;
    JsonDocument doc;
    doc.makeObject();
    doc.setInt(keys::face_shape_area::kArea, area);
    doc.setInt(keys::face_shape_area::kStrength, strength);
    return doc.print(false);
}

// Tries the cache first, then the face shape defaults, and sends other keys to the process as a
// three-part query. False means there is no value, which getProperty reports as kHostNoValue.
bool VideoProcessFilter::answerQuery(const std::string& key, std::string* text) {
    if (key == keys::face_shape_beauty::kGroup) {
        {
            std::lock_guard lock(filterMutex_);
            if (auto it = propertyCache_.find(key); it != propertyCache_.end()) {
                *text = it->second;
                return true;
            }
        }
        JsonDocument doc;
        doc.makeObject();
        doc.setInt(keys::face_shape_beauty::kStyle, 0);
        doc.setInt(keys::face_shape_beauty::kIntensity, 50);
        *text = doc.print(false);
        return true;
    }
    if (key.starts_with(keys::face_shape_area::kGroup)) {
        {
            std::lock_guard lock(filterMutex_);
            if (auto it = propertyCache_.find(key); it != propertyCache_.end()) {
                *text = it->second;
                return true;
            }
        }
        const std::string_view rest = std::string_view(key).substr(std::strlen(keys::face_shape_area::kGroup));
        int32_t area = 0;
        // The bare group name counts as area 0; a suffix without a leading number is refused.
        if (!rest.empty() && !parseLeadingInt(rest, &area)) return false;
        if (area < 0) return false;
        *text = areaDefaultText(area);
        return true;
    }
    const auto pieces = splitByDelimiter(key, kPropQueryDelimiter);
    host::HostRef<VideoProcess> process;
    {
        std::lock_guard lock(filterMutex_);
        process = videoProcess_;
    }
    int32_t valueType = 0;
    // The key must split into option, key and a numeric value type; two or four pieces are
    // refused, as is a query without a wrapper.
    if (pieces.size() != 3 || !process || !parseLeadingInt(pieces[2], &valueType)) return false;
    process->getEffectParameter(pieces[0], pieces[1], text, valueType);
    // An empty answer counts as no value.
    return !text->empty();
}

int32_t VideoProcessFilter::getProperty(const char* key, char* value, size_t size) {
    if (!key || !value || size == 0 || size > kMaxHostBufferSize) return kHostRefused;
    std::string text;
    if (!answerQuery(key, &text)) return kHostNoValue;
    // One byte is kept for the NUL: a text of 10 characters and a size of 8 copy 7 characters and
    // return kHostTruncated.
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(value, text.data(), n);
    value[n] = '\0';
    return n < text.size() ? kHostTruncated : kHostOk;
}

// Prepares the wrapper and the landmark holder but creates no engine; the first adapted frame
// posts that task. A second call without a stop keeps what exists.
bool VideoProcessFilter::start() {
    std::lock_guard lock(filterMutex_);
    if (!videoProcess_) {
        videoProcess_ = host::HostRef<VideoProcess>::retain(new VideoProcess(hostControl_, engineFactory_, clock_));
        videoProcess_->setFilterName(filterName_);
        videoProcess_->setMaterialRoot(materialRoot_);
        VideoProcess* process = videoProcess_.get();
        // The callback holds a plain pointer to this filter, which is why retire detaches the
        // wrapper before the filter goes away.
        videoProcess_->setInitCallback([this, process](bool ok) { onEngineReady(process, ok); });
    }
    if (!landmarkHolder_) {
        landmarkHolder_ = std::make_shared<FaceLandmarkHolder>();
        const bool ok = landmarkHolder_->init();
        landmarkHolder_->setHostControl(hostControl_);
        // A failed landmark init is only logged; the holder is kept and start still succeeds.
        if (!ok && hostControl_) hostControl_->log(kHostLogError, "FaceBeauty: landmark library init failed!");
    }
    return true;
}

void VideoProcessFilter::stop() {
    host::HostRef<VideoProcess> process;
    bool started = false;
    {
        std::lock_guard lock(filterMutex_);
        process = std::move(videoProcess_);
        // Clearing the flag lets the first frame after the next start post a new init task. The
        // property cache is kept, so that engine gets the earlier settings again.
        if (process) started = engineStarted_.exchange(false, std::memory_order_relaxed);
        if (landmarkHolder_) {
            landmarkHolder_->releaseDetectors();
            landmarkHolder_.reset();
        }
    }
    // Runs after the lock is released, as retire requires.
    retire(std::move(process), started);
}

// Runs the replay under filterMutex_, so a setProperty that arrives meanwhile waits and its newer
// value lands last.
void VideoProcessFilter::onEngineReady(const VideoProcess* from, bool ok) {
    std::lock_guard lock(filterMutex_);
    // A wrapper this filter let go of no longer speaks for its engine.
    if (!videoProcess_ || videoProcess_.get() != from) return;
    // A failed init clears the flag, and the next adapted frame posts another attempt.
    engineStarted_.store(ok, std::memory_order_relaxed);
    if (!ok) return;
    VideoProcess* process = videoProcess_.get();
    // Parameters go out in key order, not in the order they were set, and before the node
    // commands.
    for (const auto& [key, value] : propertyCache_) process->setParameter(key, value);
    while (!pendingNodeCommands_.empty()) {
        // Moved out before pop_front destroys the element; each command is replayed once and then
        // gone from the queue.
        const auto [command, json] = std::move(pendingNodeCommands_.front());
        pendingNodeCommands_.pop_front();
        process->handleEffectNodeCommand(command, json);
    }
    readBackSwitches(process);
    updateLandmarkNeeded();
}

}  // namespace qel::ext
