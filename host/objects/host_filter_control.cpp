/*
 * Keeps what a filter reports through its control object and runs the resource tasks it hands
 * over. Reports are appended to separate lists under one mutex, and the getters return copies
 * taken under that same lock. Posted tasks wait in a queue until runPendingTasks drains it, called
 * either directly or by postResourceReleaseTask, which needs earlier tasks finished before its own
 * release function runs.
 */
#include "host_filter_control.h"

#include <cstdarg>
#include <cstdio>

namespace qel::host {

void HostFilterControl::fireEvent(const char* key, const char* value) {
    std::lock_guard lock(mutex_);
    events_.push_back({key ? key : "", value ? value : ""});
}

// Text beyond 4095 characters is cut off. Formatting and printing use only the local buffer, so
// the lock is needed just for the append.
void HostFilterControl::log(int32_t level, const char* format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // With printLevel_ 3, levels 3 and 4 are printed while level 2 is only kept.
    if (printLevel_ > 0 && level >= printLevel_) std::fprintf(stderr, "[host %d] %s\n", level, text);
    std::lock_guard lock(mutex_);
    lines_.push_back({level, text});
}

void HostFilterControl::reportMessage(int32_t code, const char* text) {
    std::lock_guard lock(mutex_);
    messages_.push_back({code, text ? text : ""});
}

void HostFilterControl::reportValue(int32_t code, int32_t value) {
    std::lock_guard lock(mutex_);
    values_.push_back({code, value});
}

void HostFilterControl::reportRecord(int32_t event, const int32_t* fields) {
    // The fields start at zero, so a null fields pointer records six zeros.
    HostRecord r{event, {}};
    if (fields)
        for (int i = 0; i < 6; ++i) r.fields[i] = fields[i];
    std::lock_guard lock(mutex_);
    records_.push_back(r);
}

void HostFilterControl::postResourceTask(const HostResourceTask* task, int32_t* out) {
    if (out) *out = 0;
    if (!task) return;
    std::lock_guard lock(mutex_);
    // The name is stored as its own string, but the queued copy holds only pointers, so arg must
    // stay valid until the task has run.
    taskNames_.emplace_back(task->name ? task->name : "");
    tasks_.push_back(*task);
}

void HostFilterControl::postResourceReleaseTask(const HostResourceTask* task, int32_t* out) {
    if (out) *out = 0;
    if (!task) return;
    {
        std::lock_guard lock(mutex_);
        taskNames_.emplace_back(task->name ? task->name : "");
    }
    // One resource thread runs tasks in posting order; the caller drops what
    // arg refers to once this returns.
    runPendingTasks();
    // Only releaseFn is called for this task; its initFn is ignored.
    if (task->releaseFn) task->releaseFn(task->arg);
}

void HostFilterControl::reportCost(int32_t ms) {
    std::lock_guard lock(mutex_);
    costs_.push_back(ms);
}

size_t HostFilterControl::runPendingTasks() {
    size_t run = 0;
    for (;;) {
        HostResourceTask task;
        {
            // The lock covers only the pop. The mutex is not recursive, so a callback that logs or
            // posts would deadlock if it were still held. A task posted by a callback runs in this
            // same loop.
            std::lock_guard lock(mutex_);
            if (tasks_.empty()) return run;
            task = tasks_.front();
            tasks_.pop_front();
        }
        if (task.initFn) task.initFn(task.arg);
        if (task.releaseFn) task.releaseFn(task.arg);
        ++run;
    }
}

size_t HostFilterControl::pendingTasks() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

#define HOST_COPY(name, field)                              \
    auto HostFilterControl::name() const->decltype(field) { \
        std::lock_guard lock(mutex_);                       \
        return field;                                       \
    }
HOST_COPY(logLines, lines_)
HOST_COPY(values, values_)
HOST_COPY(records, records_)
HOST_COPY(events, events_)
HOST_COPY(messages, messages_)
HOST_COPY(costs, costs_)
HOST_COPY(taskNames, taskNames_)
#undef HOST_COPY

size_t HostFilterControl::countLines(const std::string& text) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& line : lines_)
        if (line.text == text) ++n;
    return n;
}

void HostFilterControl::clear() {
    // Queued tasks stay in place and still run later; only their recorded names go.
    std::lock_guard lock(mutex_);
    lines_.clear();
    values_.clear();
    records_.clear();
    events_.clear();
    messages_.clear();
    costs_.clear();
    taskNames_.clear();
}

}  // namespace qel::host
