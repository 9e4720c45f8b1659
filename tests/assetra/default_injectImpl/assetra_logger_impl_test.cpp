// The default logger: level filter and entry format, tags, the shared
// instance's level reset, copies and moves, and a callback replaced while
// other threads log.
#include "assetra/default_injectImpl/assetra_logger_impl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct Delivered {
  int32_t level;
  std::string entry;
};

// Collects what a logger delivers.
class Sink {
 public:
  AssetraLoggerImpl::LevelLogCallback Callback() {
    return [this](int32_t level, const std::string& entry) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back({level, entry});
    };
  }
  std::vector<Delivered> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // The one entry delivered since the last call, or nothing.
  std::optional<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Delivered> lines;
    lines.swap(lines_);
    if (lines.size() != 1) return std::nullopt;
    return lines[0].entry;
  }

 private:
  std::mutex mutex_;
  std::vector<Delivered> lines_;
};

VANTLogLevel Level(int value) { return static_cast<VANTLogLevel>(value); }

void LogInfo(AssetraLoggerImpl& logger, const std::string& message = "m") {
  logger.log(VANTLogLevelInfo, "[T]", "f.cpp", "F", 1, message);
}

TEST(AssetraLoggerImplTest, FiltersByLevelAndFormatsOneEntry) {
  struct Case {
    int level;
    int minimum;
    const char* message;
    const char* entry;  // null: nothing delivered
  };
  const Case cases[] = {
      {0, 0, "hello", "[Verbose] | [Assetra] | Cls::fn | 42 | hello"},
      {1, 0, "hello", "[Debug] | [Assetra] | Cls::fn | 42 | hello"},
      {2, 0, "hello", "[Info] | [Assetra] | Cls::fn | 42 | hello"},
      {3, 0, "hello", "[Warn] | [Assetra] | Cls::fn | 42 | hello"},
      {4, 0, "hello", "[Error] | [Assetra] | Cls::fn | 42 | hello"},
      {5, 0, "hello", "[Fatal] | [Assetra] | Cls::fn | 42 | hello"},
      {6, 0, "hello", " | [Assetra] | Cls::fn | 42 | hello"},
      {9, 0, "hello", "[Unknown] | [Assetra] | Cls::fn | 42 | hello"},
      {-1, 0, "hello", nullptr},  // signed: below Verbose
      {-1, -2, "hello", "[Unknown] | [Assetra] | Cls::fn | 42 | hello"},
      {3, 3, "hello", "[Warn] | [Assetra] | Cls::fn | 42 | hello"},
      {2, 3, "hello", nullptr},
      {5, 0, "", nullptr},
      {0, 0, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + ", minimum " + std::to_string(c.minimum) +
                 ", message \"" + c.message + "\"");
    AssetraLoggerImpl logger;
    Sink sink;
    logger.SetLevelLogCallback(sink.Callback());
    logger.setLogLevel(Level(c.minimum));
    logger.log(Level(c.level), "[Assetra]", "src/the_file.cpp", "Cls::fn", 42, c.message);
    const std::vector<Delivered> lines = sink.Lines();
    if (c.entry == nullptr) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, c.level);
    EXPECT_EQ(lines[0].entry, c.entry);
    EXPECT_EQ(logger.createLogEntry(Level(c.level), "[Assetra]", "x", "Cls::fn", 42, c.message),
              c.entry);
  }
}

TEST(AssetraLoggerImplTest, WithoutACallbackLinesAreDropped) {
  AssetraLoggerImpl logger;
  LogInfo(logger);  // nothing to call, nothing raised
  logger.flushLog();

  Sink sink;
  logger.SetLevelLogCallback(sink.Callback());
  LogInfo(logger);
  EXPECT_EQ(sink.Take(), "[Info] | [T] | F | 1 | m");
  logger.SetLevelLogCallback(nullptr);
  LogInfo(logger);
  EXPECT_TRUE(sink.Lines().empty());
}

// Counts the calls that reach the virtual slot.
class CountingLogger : public AssetraLoggerImpl {
 public:
  using AssetraLoggerImpl::log;
  void log(VANTLogLevel level, std::string tag, const char* file, const char* function, int line,
           std::string message) override {
    tags.push_back(tag);
    AssetraLoggerImpl::log(level, std::move(tag), file, function, line, std::move(message));
  }
  std::vector<std::string> tags;
};

TEST(AssetraLoggerImplTest, TagsAreJoinedIntoOneLineThroughTheVirtualSlot) {
  CountingLogger logger;
  Sink sink;
  logger.SetLevelLogCallback(sink.Callback());
  logger.log(VANTLogLevelWarn, std::vector<std::string>{"[Assetra]", "[C]"}, "f", "F", 7, "m");
  EXPECT_EQ(sink.Take(), "[Warn] | [Assetra][C] | F | 7 | m");
  logger.log(VANTLogLevelWarn, std::vector<std::string>{}, "f", "F", 7, "m");
  EXPECT_EQ(sink.Take(), "[Warn] |  | F | 7 | m");
  EXPECT_EQ(logger.tags, (std::vector<std::string>{"[Assetra][C]", ""}));

  // A dropped line does not reach the slot.
  logger.setLogLevel(VANTLogLevelError);
  logger.log(VANTLogLevelWarn, std::vector<std::string>{"[A]", "[B]"}, "f", "F", 7, "m");
  logger.log(VANTLogLevelError, std::vector<std::string>{"[A]", "[B]"}, "f", "F", 7, "");
  EXPECT_EQ(logger.tags.size(), 2u);
  EXPECT_TRUE(sink.Lines().empty());
}

TEST(AssetraLoggerImplTest, EverySharedInstanceCallResetsTheLevel) {
  std::shared_ptr<AssetraLoggerImpl> logger = AssetraLoggerImpl::sharedInstance();
  ASSERT_NE(logger, nullptr);
  Sink sink;
  logger->SetLevelLogCallback(sink.Callback());
  logger->setLogLevel(VANTLogLevelWarn);
  LogInfo(*logger);
  EXPECT_TRUE(sink.Lines().empty());
  logger->log(VANTLogLevelWarn, "[T]", "f", "F", 1, "w");
  EXPECT_EQ(sink.Take(), "[Warn] | [T] | F | 1 | w");

  EXPECT_EQ(AssetraLoggerImpl::sharedInstance(), logger);
  LogInfo(*logger);
  EXPECT_EQ(sink.Take(), "[Info] | [T] | F | 1 | m");
  logger->SetLevelLogCallback(nullptr);
}

TEST(AssetraLoggerImplTest, CopiesAndMovesCarryLevelAndCallback) {
  Sink sink;
  AssetraLoggerImpl original;
  original.SetLevelLogCallback(sink.Callback());
  original.setLogLevel(VANTLogLevelInfo);

  AssetraLoggerImpl copied(original);
  AssetraLoggerImpl assigned;
  assigned = original;
  AssetraLoggerImpl moved(std::move(copied));
  AssetraLoggerImpl moveAssigned;
  moveAssigned = std::move(assigned);
  for (AssetraLoggerImpl* logger : {&original, &moved, &moveAssigned}) {
    logger->log(VANTLogLevelDebug, "[T]", "f", "F", 1, "dropped");
    LogInfo(*logger);
    EXPECT_EQ(sink.Take(), "[Info] | [T] | F | 1 | m");
  }

  // The copies are independent of each other afterwards.
  moved.setLogLevel(VANTLogLevelError);
  LogInfo(original);
  EXPECT_EQ(sink.Take(), "[Info] | [T] | F | 1 | m");
}

// Lines keep flowing while the callback and the level change under them:
// every line reaches exactly one of the callbacks.
TEST(AssetraLoggerImplTest, CallbackReplacedWhileThreadsLog) {
  constexpr int kThreads = 4;
  constexpr int kLines = 2000;
  auto delivered = std::make_shared<std::atomic<int>>(0);
  auto counting = [delivered](int32_t, const std::string& entry) {
    if (!entry.empty()) delivered->fetch_add(1);
  };
  AssetraLoggerImpl logger;
  logger.SetLevelLogCallback(counting);
  std::atomic<bool> done{false};
  std::jthread changer([&] {
    for (int i = 0; !done.load(); ++i) {
      logger.SetLevelLogCallback(counting);
      logger.setLogLevel(i % 2 == 0 ? VANTLogLevelVerbose : VANTLogLevelDebug);
    }
  });
  {
    std::vector<std::jthread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&] {
        for (int i = 0; i < kLines; ++i) LogInfo(logger, "line " + std::to_string(i));
      });
    }
  }
  done = true;
  changer.join();
  EXPECT_EQ(delivered->load(), kThreads * kLines);
}

}  // namespace
