#pragma once

// The platform side of the one process-wide GL context. Lives in the global
// namespace, as GPUImageContext does.
class NativeContext {
public:
    virtual ~NativeContext() = default;
    // 0 on success, -1 on failure; the argument is ignored (callers pass null).
    virtual int initContext(void* shared) = 0;
    virtual void attachContext() = 0;
    virtual void detachContext() = 0;
    virtual int reserved1() { return 0; }
    virtual int reserved2() { return 0; }
};

// Makes the platform's native context, without a window yet.
NativeContext* createNativeContext();
