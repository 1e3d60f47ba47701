#include "gpu_implement/gl/base/gpu_image_context.h"

#include <mutex>

namespace {

// Guards the instance pointer, its count and its creation.
std::mutex& instanceMutex() {
    static std::mutex* mutex = new std::mutex();
    return *mutex;
}

// Held from attach to detach: the one context is current on one thread at a time.
std::recursive_mutex& useMutex() {
    static std::recursive_mutex* mutex = new std::recursive_mutex();
    return *mutex;
}

// How many attaches of this thread still wait for their detach.
thread_local int tAttachDepth = 0;

GPUImageContext* gInstance = nullptr;
GPUImageContext::NativeContextFactory gFactory = nullptr;

}  // namespace

GPUImageContext::GPUImageContext() : refCount_(new int(1)) {
    nativeContext_ = gFactory != nullptr ? gFactory() : createNativeContext();
}

GPUImageContext::~GPUImageContext() {
    delete nativeContext_;
    delete refCount_;
}

// Called with both locks held. The context is left detached, so it is only ever
// current on a thread that holds the use lock.
void GPUImageContext::init() {
    initFailed_ = nativeContext_ == nullptr || nativeContext_->initContext(nullptr) == -1;
    if (!initFailed_) nativeContext_->detachContext();
}

int GPUImageContext::acquire() {
    std::lock_guard<std::recursive_mutex> use(useMutex());
    std::lock_guard<std::mutex> lock(instanceMutex());
    if (gInstance == nullptr) {
        gInstance = new GPUImageContext();
        gInstance->init();
    } else {
        ++*gInstance->refCount_;
        // A failure must not stick for the life of the process.
        if (gInstance->initFailed_) gInstance->init();
    }
    return gInstance->initFailed_ ? -1 : 0;
}

GPUImageContext* GPUImageContext::get() {
    std::lock_guard<std::recursive_mutex> use(useMutex());
    std::lock_guard<std::mutex> lock(instanceMutex());
    if (gInstance == nullptr) {
        gInstance = new GPUImageContext();
        gInstance->init();
    }
    return gInstance;
}

void GPUImageContext::attach() {
    useMutex().lock();
    ++tAttachDepth;
    GPUImageContext* instance = get();
    if (instance->nativeContext_ != nullptr) instance->nativeContext_->attachContext();
}

void GPUImageContext::detach() {
    GPUImageContext* instance = get();
    if (instance->nativeContext_ != nullptr) instance->nativeContext_->detachContext();
    // A detach without its attach on this thread has no lock to give back.
    if (tAttachDepth > 0) {
        --tAttachDepth;
        useMutex().unlock();
    }
}

void GPUImageContext::release() {
    std::lock_guard<std::recursive_mutex> use(useMutex());
    std::lock_guard<std::mutex> lock(instanceMutex());
    if (gInstance == nullptr || *gInstance->refCount_ <= 0) return;
    if (--*gInstance->refCount_ == 0) {
        delete gInstance;
        gInstance = nullptr;
    }
}

int GPUImageContext::liveRefCount() {
    std::lock_guard<std::mutex> lock(instanceMutex());
    return gInstance != nullptr ? *gInstance->refCount_ : 0;
}

void GPUImageContext::setNativeContextFactory(NativeContextFactory factory) {
    std::lock_guard<std::mutex> lock(instanceMutex());
    gFactory = factory;
}
