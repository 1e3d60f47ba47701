#pragma once
// The counted-object scheme of host objects: an atomic count that starts at 0,
// the creator takes the first reference, the Release that reaches 0 deletes.
#include <atomic>
#include <cstdint>
#include <utility>

#include "host_sdk.h"

namespace qel::host {

template <class Interface>
class RefCountedObject : public Interface {
public:
    void AddRef() override { count_.fetch_add(1, std::memory_order_relaxed); }
    bool Release() override {
        if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete this;
            return false;
        }
        return true;
    }
    bool HasOneRef() const override { return count_.load(std::memory_order_acquire) == 1; }
    uint32_t refCount() const { return count_.load(std::memory_order_acquire); }

private:
    std::atomic<uint32_t> count_{0};
};

// Owns one reference to a counted object.
template <class T>
class HostRef {
public:
    HostRef() = default;
    HostRef(std::nullptr_t) {}
    // Takes over a reference the caller already owns.
    static HostRef adopt(T* p) {
        HostRef r;
        r.p_ = p;
        return r;
    }
    // Takes a new reference.
    static HostRef retain(T* p) {
        if (p) p->AddRef();
        return adopt(p);
    }
    HostRef(const HostRef& o) : p_(o.p_) {
        if (p_) p_->AddRef();
    }
    HostRef(HostRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    HostRef& operator=(HostRef o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~HostRef() { reset(); }

    void reset() {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }
    // Hands the reference to the caller.
    T* release() { return std::exchange(p_, nullptr); }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

}  // namespace qel::host
