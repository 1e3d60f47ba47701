/*
 * Exercises the shared EngineLogger by capturing stderr and by registering an observer that
 * records what it is handed. The tests set the logger's switches and observer pointer directly on
 * the one instance, so the fixture has to reset them around each test. They cover the exact bytes
 * of a line, which mix of switches prints or forwards it, and the lifetime rule that an observer
 * may be destroyed only once resetObserver has returned.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/engine_logger.h"

namespace qel::video {
namespace {

class RecordingObserver : public IVideoProcessEngineObserver {
public:
    void onInitialized(int) override {}
    void onLog(int kind, const char* text) override {
        // The text is copied into a string, so recorded lines stay valid after the callback
        // returns.
        lines.emplace_back(kind, text);
        ++calls;
        // Forced, so the nested line would reach this observer as a second entry if the logger did
        // not stop the recursion.
        if (logFromCallback) VE_LOG_FORCE(kLogInfo, "%s", "nested");
    }
    void onDetectResult(int, int, const std::shared_ptr<IMetaDataInfo>&, int) override {}
    void onEffectProcessed(int, int, int) override {}
    void onFrameProcessed(int) override {}

    // Written without a lock, so it is read only by tests that log from their own thread.
    std::vector<std::pair<int, std::string>> lines;
    bool logFromCallback = false;
    // Atomic because NoCallAfterResetObserver polls it while the writer thread is logging.
    std::atomic<int> calls{0};
};

// Every test starts and ends with the logger in its start state.
class EngineLoggerTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        EngineLogger* logger = EngineLogger::instance();
        logger->enabled = false;
        logger->forwardToObserver = false;
        logger->resetObserver(nullptr);
    }
    static std::string expectedLine(const char* colour, const char* paddedName, const char* file, int line,
                                    const std::string& message) {
        return std::string("VideoProcess/") + colour + paddedName + "\x1b[0m | " + file + ", line " +
               std::to_string(line) + " | " + message + "\n";
    }
};

TEST_F(EngineLoggerTest, LineBytesPerLevel) {
    const struct {
        int level;
        const char* colour;
        // Names are padded to five characters; level 1 has neither name nor colour but keeps the
        // blanks and the reset code.
        const char* paddedName;
    } levels[] = {
        {3, "\x1b[36m", "Debug"}, {4, "\x1b[32m", "Info "}, {5, "\x1b[33m", "Warn "},
        {6, "\x1b[31m", "Error"}, {1, "", "     "},
    };
    EngineLogger::instance()->enabled = true;
    for (const auto& row : levels) {
        SCOPED_TRACE(row.level);
        ::testing::internal::CaptureStderr();
        // The tag argument must not show up in the output.
        EngineLogger::instance()->log(false, "ignored tag", row.level, "plain.cpp", 77, "value %d and %s", 5, "x");
        const std::string out = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, expectedLine(row.colour, row.paddedName, "plain.cpp", 77, "value 5 and x"));
    }
}

TEST_F(EngineLoggerTest, MacrosPassTheBaseNameAndLine) {
    EngineLogger::instance()->enabled = true;
    ::testing::internal::CaptureStderr();
    // Nothing may be inserted between this statement and the macro call, or the expected number is
    // off.
    const int line = __LINE__ + 1;  // the line of the log call below
    // The message holds percent signs of its own, which must come out untouched because it is an
    // argument and not the format.
    VE_LOGW("%s", "100% literal %s");
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, expectedLine("\x1b[33m", "Warn ", "engine_logger_test.cpp", line, "100% literal %s"));
}

TEST_F(EngineLoggerTest, LongMessagesAreWrittenWhole) {
    EngineLogger::instance()->enabled = true;
    const std::string message(5000, 'm');
    ::testing::internal::CaptureStderr();
    EngineLogger::instance()->log(false, "", kLogInfo, "f.cpp", 1, "%s", message.c_str());
    const std::string out = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, expectedLine("\x1b[32m", "Info ", "f.cpp", 1, message));
}

TEST_F(EngineLoggerTest, EnabledForceAndForwarding) {
    struct Case {
        const char* name;
        bool enabled;
        bool forward;
        bool force;
        int level;
        bool printed;
        // Debug and info arrive at onLog as kind 0, warnings and errors as kind 1.
        int forwardedKind;  // -1: not forwarded
        bool withObserver = true;
    };
    const Case cases[] = {
        {"off", false, false, false, kLogError, false, -1},
        {"off_forward_flag_only", false, true, false, kLogError, false, -1},
        // Logging off: the host shows a forced line once, through its observer.
        {"off_forced", false, false, true, kLogError, false, 1},
        {"off_forced_without_observer", false, false, true, kLogError, true, -1, false},
        {"on_not_forwarding", true, false, false, kLogInfo, true, -1},
        {"forward_debug", true, true, false, kLogDebug, true, 0},
        {"forward_info", true, true, false, kLogInfo, true, 0},
        {"forward_warn", true, true, false, kLogWarn, true, 1},
        {"forward_error", true, true, false, kLogError, true, 1},
        {"forced_info_while_on", true, false, true, kLogInfo, true, 0},
    };
    EngineLogger* logger = EngineLogger::instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingObserver observer;
        logger->observer = c.withObserver ? &observer : nullptr;
        logger->enabled = c.enabled;
        logger->forwardToObserver = c.forward;
        ::testing::internal::CaptureStderr();
        logger->log(c.force, "", c.level, "f.cpp", 9, "msg");
        const std::string out = ::testing::internal::GetCapturedStderr();
        // Detached before the checks, because a failing ASSERT leaves the test at once and the
        // observer dies with this scope.
        logger->resetObserver(&observer);
        EXPECT_EQ(!out.empty(), c.printed);
        if (c.forwardedKind < 0) {
            EXPECT_TRUE(observer.lines.empty());
        } else {
            ASSERT_EQ(observer.lines.size(), 1u);
            EXPECT_EQ(observer.lines[0].first, c.forwardedKind);
            // A line that was not printed leaves no captured text to compare with. The only such
            // row logs an error, hence the fixed level in the else branch.
            if (c.printed)
                EXPECT_EQ(observer.lines[0].second, out);
            else
                EXPECT_EQ(observer.lines[0].second, expectedLine("\x1b[31m", "Error", "f.cpp", 9, "msg"));
        }
    }
}

TEST_F(EngineLoggerTest, FailedFormattingWritesNothing) {
    EngineLogger* logger = EngineLogger::instance();
    RecordingObserver observer;
    // Logging, forwarding and force are all on, so silence can only be due to the failed
    // formatting.
    logger->observer = &observer;
    logger->enabled = true;
    logger->forwardToObserver = true;
    ::testing::internal::CaptureStderr();
    // A wide character the C locale cannot encode makes the formatting fail.
    logger->log(true, "", kLogError, "f.cpp", 3, "%ls", L"\u00e9\U0001F600");
    const std::string out = ::testing::internal::GetCapturedStderr();
    logger->resetObserver(&observer);
    EXPECT_EQ(out, "");
    EXPECT_TRUE(observer.lines.empty());
}

TEST_F(EngineLoggerTest, ResetObserverDropsOnlyTheGivenObserver) {
    EngineLogger* logger = EngineLogger::instance();
    RecordingObserver first, second;
    logger->observer = &first;
    // Resetting with an observer that is not registered must leave the current one in place.
    logger->resetObserver(&second);
    EXPECT_EQ(logger->observer.load(), &first);
    logger->resetObserver(&first);
    EXPECT_EQ(logger->observer.load(), nullptr);
    logger->observer = &second;
    logger->resetObserver(nullptr);
    EXPECT_EQ(logger->observer.load(), nullptr);
}

TEST_F(EngineLoggerTest, ObserverLoggingFromOnLogDoesNotDeadlock) {
    EngineLogger* logger = EngineLogger::instance();
    RecordingObserver observer;
    observer.logFromCallback = true;
    logger->observer = &observer;
    logger->enabled = true;
    logger->forwardToObserver = true;
    ::testing::internal::CaptureStderr();
    // The observer logs again from inside this call, so a non-recursive lock held across onLog and
    // needed by the nested call would hang here.
    VE_LOGI("%s", "outer");
    const std::string out = ::testing::internal::GetCapturedStderr();
    logger->resetObserver(&observer);
    // The nested line is printed but not forwarded again.
    ASSERT_EQ(observer.lines.size(), 1u);
    EXPECT_NE(observer.lines[0].second.find("| outer\n"), std::string::npos);
    EXPECT_NE(out.find("| nested\n"), std::string::npos);
    EXPECT_NE(out.find("| outer\n"), std::string::npos);
}

// An observer destroyed right after resetObserver returns is never called
// again (AddressSanitizer reports any call into the freed object).
TEST_F(EngineLoggerTest, NoCallAfterResetObserver) {
    EngineLogger* logger = EngineLogger::instance();
    // Repeated because the race between detaching and a running callback depends on timing.
    for (int round = 0; round < 20; ++round) {
        auto observer = std::make_unique<RecordingObserver>();
        logger->observer = observer.get();
        std::atomic<bool> stop{false};
        ::testing::internal::CaptureStderr();
        std::thread writer([&] {
            while (!stop) logger->log(true, "", kLogInfo, "t.cpp", 1, "%s", "line");
        });
        while (observer->calls < 5) std::this_thread::yield();
        // At least five calls have arrived, so the writer is running and a callback may be in
        // progress right now.
        logger->resetObserver(observer.get());
        observer.reset();
        // The writer keeps logging during these yields, which gives a late call the chance to hit
        // the freed observer.
        for (int i = 0; i < 50; ++i) std::this_thread::yield();
        stop = true;
        // Joined before the capture ends, since forced lines go to stderr once no observer is
        // registered. The thread also uses locals of this round by reference.
        writer.join();
        ::testing::internal::GetCapturedStderr();
    }
}

}  // namespace
}  // namespace qel::video
