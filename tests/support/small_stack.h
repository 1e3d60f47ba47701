#pragma once

#include <pthread.h>

#include <functional>

#include <gtest/gtest.h>

namespace qel::video::test {

// Runs fn on a thread whose stack is far smaller than deep recursion needs, so
// that unbounded recursion crashes the test instead of passing by luck.
inline void runOnSmallStack(const std::function<void()>& fn) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 512 * 1024), 0);
    pthread_t thread;
    auto* job = new std::function<void()>(fn);
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* arg) -> void* {
                      auto* f = static_cast<std::function<void()>*>(arg);
                      (*f)();
                      delete f;
                      return nullptr;
                  },
                  job),
              0);
    pthread_attr_destroy(&attr);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

}  // namespace qel::video::test
