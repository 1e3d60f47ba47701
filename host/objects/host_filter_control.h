#pragma once
// The host's filter-control object: log lines, reports and events are kept
// (and optionally printed), resource tasks wait in a queue until the host runs them.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "host_ref.h"

namespace qel::host {

struct HostRecord {
    int32_t event;
    int32_t fields[6];
};

class HostFilterControl : public RefCountedObject<IHostFilterControl> {
public:
    struct LogLine {
        int32_t level;
        std::string text;
    };
    struct Value {
        int32_t code;
        int32_t value;
    };
    struct Event {
        std::string key;
        std::string value;
    };
    struct Message {
        int32_t code;
        std::string text;
    };

    // printLevel: lines at or above it also go to stderr; 0 prints nothing.
    explicit HostFilterControl(int32_t printLevel = 0) : printLevel_(printLevel) {}

    void fireEvent(const char* key, const char* value) override;
    void log(int32_t level, const char* format, ...) override __attribute__((format(printf, 3, 4)));
    void reportMessage(int32_t code, const char* text) override;
    void reportValue(int32_t code, int32_t value) override;
    void reportRecord(int32_t event, const int32_t* fields) override;
    void postResourceTask(const HostResourceTask* task, int32_t* out) override;
    void postResourceReleaseTask(const HostResourceTask* task, int32_t* out) override;
    void reportCost(int32_t ms) override;

    // Runs the queued tasks in posting order; the number run.
    size_t runPendingTasks();
    size_t pendingTasks() const;

    // What the filter sent so far (copies, taken under the lock).
    std::vector<LogLine> logLines() const;
    std::vector<Value> values() const;
    std::vector<HostRecord> records() const;
    std::vector<Event> events() const;
    std::vector<Message> messages() const;
    std::vector<int32_t> costs() const;
    std::vector<std::string> taskNames() const;
    size_t countLines(const std::string& text) const;
    void clear();

private:
    mutable std::mutex mutex_;
    int32_t printLevel_;
    std::vector<LogLine> lines_;
    std::vector<Value> values_;
    std::vector<HostRecord> records_;
    std::vector<Event> events_;
    std::vector<Message> messages_;
    std::vector<int32_t> costs_;
    std::vector<std::string> taskNames_;
    std::deque<HostResourceTask> tasks_;
};

}  // namespace qel::host
