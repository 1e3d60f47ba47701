#pragma once

#include "gpu_implement/gl/base/native_context.h"

// The reference-counted process-wide GL context. Several engines on several
// threads share it: creation and the count are guarded by one process-wide
// mutex, and attach takes a process-wide recursive lock that the matching
// detach on the same thread gives back, so only one thread uses GL at a time.
class GPUImageContext {
public:
    using NativeContextFactory = NativeContext* (*)();

    virtual ~GPUImageContext();

    // Adds a reference, making and initialising the instance when there is none.
    // Returns 0, or -1 when the context could not be created; the caller still
    // holds its reference then and gives it back with release(). A later
    // acquire on a failed instance tries to create the context again.
    static int acquire();
    // The instance; made and initialised as acquire does when there is none,
    // without a reference beyond the initial one.
    static GPUImageContext* get();
    // Makes the context current on the calling thread and takes the GL lock.
    static void attach();
    // Releases the context from the calling thread and gives the GL lock back.
    static void detach();
    // Drops one reference; the last one destroys the context and its window.
    static void release();

    // The live instance's count, 0 when there is none; makes nothing.
    static int liveRefCount();

    bool isInitFailed() const { return initFailed_; }
    int refCount() const { return *refCount_; }
    NativeContext* nativeContext() const { return nativeContext_; }

    // Seam for tests: the factory of the native context (null: the platform's).
    // Takes effect for the next instance made.
    static void setNativeContextFactory(NativeContextFactory factory);

private:
    GPUImageContext();
    void init();

    int* refCount_;
    NativeContext* nativeContext_ = nullptr;
    bool initFailed_ = false;
};
