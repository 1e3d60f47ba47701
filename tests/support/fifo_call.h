#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include <gtest/gtest.h>

namespace qel::video::test {

// Makes a FIFO at path; false when the file system cannot.
inline bool makeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

// Runs a call that is handed the FIFO at path. A call still blocked after a few
// seconds fails the test and is then let go: the FIFO's writing end is opened
// and closed, so a blocked open or read returns.
template <typename Call>
auto callOnFifo(const std::string& path, Call call) -> decltype(call()) {
    auto result = std::async(std::launch::async, call);
    if (result.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
        ADD_FAILURE() << "the call blocks on the FIFO " << path;
        while (result.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
    }
    return result.get();
}

}  // namespace qel::video::test
