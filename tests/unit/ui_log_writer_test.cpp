#include <fcntl.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "file_test_support.hpp"
#include "ui_logger/daily_ui_log_target.hpp"
#include "ui_logger/ui_logger.hpp"

namespace qb::ui_logger {
namespace {

using testing_files::mode_of;
using testing_files::TemporaryDirectory;
using testing_files::WithoutFileGrowth;

namespace fs = std::filesystem;
using namespace std::chrono;
using namespace std::chrono_literals;

// The target's error output: a pipe, so that a file-size limit of the test cannot touch it.
class ErrorCapture {
 public:
  ErrorCapture() {
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    read_end_ = ends[0];
    write_end_ = ends[1];
  }
  ~ErrorCapture() {
    ::close(read_end_);
    ::close(write_end_);
  }
  int fd() const { return write_end_; }
  std::string take() {
    std::string text;
    char buffer[4096];
    ssize_t size;
    while ((size = ::read(read_end_, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(size));
    return text;
  }

 private:
  int read_end_ = -1;
  int write_end_ = -1;
};

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::set<std::string> entries_of(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename().string());
  return names;
}

LocalZone fixed_zone(seconds offset) {
  return [offset](TimePoint) { return offset; };
}

TimePoint utc(year_month_day date, nanoseconds time_of_day) {
  return time_point_cast<system_clock::duration>(sys_days(date) + time_of_day);
}

log::Record record_at(TimePoint moment, std::string_view message, log::Level level = log::Level::info,
                      std::string_view target = "app_lib::test") {
  return log::Record{level, target, message, moment};
}

const TimePoint kExampleMoment = utc(2026y / March / 7, 13h + 5min + 9s + 120ms);

TEST(DailyUiLogTarget, WritesTheLocalTimeStampLevelTargetAndPrefixedMessage) {
  TemporaryDirectory root;
  const fs::path logs = root.path() / "data" / "logs";
  ErrorCapture errors;
  DailyUiLogTarget target(logs, fixed_zone(1h), errors.fd());

  target.write(record_at(kExampleMoment, "example text", log::Level::info, "app_lib::background_notifications::registry"));

  EXPECT_EQ(entries_of(logs), std::set<std::string>{"ui-07032026.log"});
  EXPECT_EQ(read_text(logs / "ui-07032026.log"),
            "[2026-03-07T14:05:09.120+01:00] INFO [app_lib::background_notifications::registry] "
            "[2026-03-07][13:05:09][app_lib::background_notifications::registry][INFO] example text\n");
  EXPECT_EQ(errors.take(), "");
}

struct TimeStampCase {
  const char* name;
  seconds offset;
  TimePoint moment;
  const char* time_stamp;
  const char* day_file;
  const char* utc_prefix;
};

void PrintTo(const TimeStampCase& test, std::ostream* out) { *out << test.name; }

class RecordTimes : public testing::TestWithParam<TimeStampCase> {};

TEST_P(RecordTimes, ComeFromOneClockReading) {
  const auto& test = GetParam();
  TemporaryDirectory logs;
  ErrorCapture errors;
  DailyUiLogTarget target(logs.path(), fixed_zone(test.offset), errors.fd());

  target.write(record_at(test.moment, "m", log::Level::warn, "t"));

  EXPECT_EQ(entries_of(logs.path()), std::set<std::string>{test.day_file});
  EXPECT_EQ(read_text(logs.path() / test.day_file),
            fmt::format("[{}] WARN [t] {}[t][WARN] m\n", test.time_stamp, test.utc_prefix));
  EXPECT_EQ(errors.take(), "");
}

const auto kDay = 2026y / March / 7;

const TimeStampCase kTimeStampCases[] = {
    {"whole_second_has_no_fraction", 0s, utc(kDay, 13h), "2026-03-07T13:00:00+00:00", "ui-07032026.log",
     "[2026-03-07][13:00:00]"},
    {"milliseconds_take_three_digits", 0s, utc(kDay, 13h + 5ms), "2026-03-07T13:00:00.005+00:00", "ui-07032026.log",
     "[2026-03-07][13:00:00]"},
    {"microseconds_take_six_digits", 0s, utc(kDay, 13h + 120us), "2026-03-07T13:00:00.000120+00:00",
     "ui-07032026.log", "[2026-03-07][13:00:00]"},
    {"other_fractions_take_nine_digits", 0s, utc(kDay, 13h + 123456789ns), "2026-03-07T13:00:00.123456789+00:00",
     "ui-07032026.log", "[2026-03-07][13:00:00]"},
    {"hundred_nanoseconds_take_nine_digits", 0s, utc(kDay, 13h + 100ns), "2026-03-07T13:00:00.000000100+00:00",
     "ui-07032026.log", "[2026-03-07][13:00:00]"},
    {"offset_west_of_greenwich", -5h, utc(kDay, 13h), "2026-03-07T08:00:00-05:00", "ui-07032026.log",
     "[2026-03-07][13:00:00]"},
    {"offset_with_half_an_hour_west", -(3h + 30min), utc(kDay, 13h), "2026-03-07T09:30:00-03:30", "ui-07032026.log",
     "[2026-03-07][13:00:00]"},
    {"offset_of_less_than_an_hour_west_keeps_its_sign", -30min, utc(kDay, 13h), "2026-03-07T12:30:00-00:30",
     "ui-07032026.log", "[2026-03-07][13:00:00]"},
    {"offset_with_quarter_hours_east", 5h + 45min, utc(kDay, 13h), "2026-03-07T18:45:00+05:45", "ui-07032026.log",
     "[2026-03-07][13:00:00]"},
    {"last_instant_before_local_midnight", -5h, utc(2026y / March / 8, 4h + 59min + 59s + 999999999ns),
     "2026-03-07T23:59:59.999999999-05:00", "ui-07032026.log", "[2026-03-08][04:59:59]"},
    {"local_midnight_west_starts_the_next_day", -5h, utc(2026y / March / 8, 5h), "2026-03-08T00:00:00-05:00",
     "ui-08032026.log", "[2026-03-08][05:00:00]"},
    {"local_day_ahead_of_the_utc_day", 9h, utc(kDay, 15h), "2026-03-08T00:00:00+09:00", "ui-08032026.log",
     "[2026-03-07][15:00:00]"},
    {"new_year_in_the_east", 1h, utc(2025y / December / 31, 23h + 30min), "2026-01-01T00:30:00+01:00",
     "ui-01012026.log", "[2025-12-31][23:30:00]"},
};

INSTANTIATE_TEST_SUITE_P(Clock, RecordTimes, testing::ValuesIn(kTimeStampCases),
                         [](const testing::TestParamInfo<TimeStampCase>& info) { return std::string(info.param.name); });

TEST(DailyUiLogTarget, RecordsOnEitherSideOfLocalMidnightGoToTheirOwnDayFiles) {
  TemporaryDirectory logs;
  ErrorCapture errors;
  DailyUiLogTarget target(logs.path(), fixed_zone(-5h), errors.fd());

  target.write(record_at(utc(2026y / March / 8, 4h + 59min + 59s + 999ms), "before midnight"));
  target.write(record_at(utc(2026y / March / 8, 5h), "after midnight"));

  EXPECT_EQ(entries_of(logs.path()), (std::set<std::string>{"ui-07032026.log", "ui-08032026.log"}));
  const auto before = split_lines(read_text(logs.path() / "ui-07032026.log"));
  const auto after = split_lines(read_text(logs.path() / "ui-08032026.log"));
  ASSERT_EQ(before.size(), 1u);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_TRUE(before[0].ends_with("before midnight"));
  EXPECT_TRUE(after[0].ends_with("after midnight"));
}

TEST(DailyUiLogTarget, KeepsLineBreaksOfAMessage) {
  TemporaryDirectory logs;
  ErrorCapture errors;
  DailyUiLogTarget target(logs.path(), fixed_zone(0s), errors.fd());

  target.write(record_at(utc(kDay, 13h), "first\nsecond\r\nthird"));

  EXPECT_EQ(read_text(logs.path() / "ui-07032026.log"),
            "[2026-03-07T13:00:00+00:00] INFO [app_lib::test] [2026-03-07][13:00:00][app_lib::test][INFO] "
            "first\nsecond\r\nthird\n");
}

TEST(DailyUiLogTarget, RedactsTheMessageBeforeItIsWritten) {
  TemporaryDirectory logs;
  ErrorCapture errors;
  DailyUiLogTarget target(logs.path(), fixed_zone(0s), errors.fd());

  target.write(record_at(utc(kDay, 13h), R"(enrolled {"service_token":"st_live_123"} via Authorization: Bearer abc)"));

  const std::string text = read_text(logs.path() / "ui-07032026.log");
  EXPECT_TRUE(text.ends_with(R"(enrolled {"service_token":"[REDACTED]"} via Authorization:[REDACTED] [REDACTED])"
                             "\n"))
      << text;
  EXPECT_EQ(text.find("st_live_123"), std::string::npos);
}

TEST(DailyUiLogTarget, ReplacesIllFormedUtf8InTargetAndMessage) {
  TemporaryDirectory logs;
  ErrorCapture errors;
  DailyUiLogTarget target(logs.path(), fixed_zone(0s), errors.fd());

  target.write(record_at(utc(kDay, 13h), "bad \xff\xfe byte, cut \xe2\x82", log::Level::error, "app\xc3"));

  EXPECT_EQ(read_text(logs.path() / "ui-07032026.log"),
            "[2026-03-07T13:00:00+00:00] ERROR [app\xEF\xBF\xBD] [2026-03-07][13:00:00][app\xEF\xBF\xBD][ERROR] "
            "bad \xEF\xBF\xBD\xEF\xBF\xBD byte, cut \xEF\xBF\xBD\n");
}

TEST(DailyUiLogTarget, CreatesThePrivateFolderAndFile) {
  TemporaryDirectory root;
  const fs::path logs = root.path() / "app" / "logs";
  ErrorCapture errors;
  const mode_t saved_umask = ::umask(0);  // modes must not depend on the creator's mask
  DailyUiLogTarget target(logs, fixed_zone(0s), errors.fd());

  target.write(record_at(utc(kDay, 13h), "first"));
  ::umask(saved_umask);

  EXPECT_EQ(mode_of(logs), 0700u);
  EXPECT_EQ(mode_of(logs / "ui-07032026.log"), 0600u);
}

TEST(DailyUiLogTarget, TightensAnExistingFolderAndFileOnTheNextRecord) {
  TemporaryDirectory logs;
  const fs::path day_file = logs.path() / "ui-07032026.log";
  std::ofstream(day_file) << "written by someone else\n";
  ASSERT_EQ(::chmod(logs.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(day_file.c_str(), 0644), 0);
  ErrorCapture errors;
  DailyUiLogTarget target(logs.path(), fixed_zone(0s), errors.fd());

  target.write(record_at(utc(kDay, 13h), "appended"));

  EXPECT_EQ(mode_of(logs.path()), 0700u);
  EXPECT_EQ(mode_of(day_file), 0600u);
  const auto lines = split_lines(read_text(day_file));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "written by someone else");
  EXPECT_TRUE(lines[1].ends_with("appended"));
}

TEST(DailyUiLogTarget, RecreatesTheFolderRemovedWhileRunning) {
  TemporaryDirectory root;
  const fs::path logs = root.path() / "logs";
  ErrorCapture errors;
  DailyUiLogTarget target(logs, fixed_zone(0s), errors.fd());
  target.write(record_at(utc(kDay, 13h), "before removal"));

  fs::remove_all(logs);
  target.write(record_at(utc(kDay, 14h), "after removal"));

  EXPECT_EQ(mode_of(logs), 0700u);
  const auto lines = split_lines(read_text(logs / "ui-07032026.log"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("after removal"));
  EXPECT_EQ(errors.take(), "");
}

TEST(DailyUiLogTarget, WithoutAFolderWritesRedactedLinesToTheErrorOutput) {
  ErrorCapture errors;
  DailyUiLogTarget target(std::nullopt, fixed_zone(1h), errors.fd());

  target.write(record_at(kExampleMoment, "refresh_token=r-123"));

  EXPECT_EQ(errors.take(),
            "[2026-03-07T14:05:09.120+01:00] INFO [app_lib::test] [2026-03-07][13:05:09][app_lib::test][INFO] "
            "refresh_token=[REDACTED]\n");
}

// Lowers the calling thread's effective capabilities that bypass file permissions and
// ownership, so that a test run as root meets permissions as any user does. Restored on exit.
class WithoutPermissionOverrides {
 public:
  WithoutPermissionOverrides() {
    EXPECT_EQ(::syscall(SYS_capget, &header_, saved_), 0);
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    for (int capability : {CAP_CHOWN, CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
      lowered[capability / 32].effective &= ~(1u << (capability % 32));
    }
    EXPECT_EQ(::syscall(SYS_capset, &header_, lowered), 0);
  }
  ~WithoutPermissionOverrides() { ::syscall(SYS_capset, &header_, saved_); }

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
};

struct FailureCase {
  const char* name;
  // Prepares the failure under `root` and answers the log folder to use.
  std::function<fs::path(const fs::path& root)> prepare;
  const char* reason;  // the end of the failure line
  bool needs_root = false;
  bool blocks_file_growth = false;
};

void PrintTo(const FailureCase& test, std::ostream* out) { *out << test.name; }

class FailedRecords : public testing::TestWithParam<FailureCase> {};

TEST_P(FailedRecords, CostTwoErrorLinesEachAndChangeNoFile) {
  const auto& test = GetParam();
  if (test.needs_root && ::geteuid() != 0) GTEST_SKIP() << "only root can hand a folder to another user";
  TemporaryDirectory root;
  const fs::path logs = test.prepare(root.path());
  const auto before = fs::exists(logs) && fs::is_directory(logs) ? entries_of(logs) : std::set<std::string>{};
  ErrorCapture errors;
  DailyUiLogTarget target(logs, fixed_zone(1h), errors.fd());

  {
    std::optional<WithoutPermissionOverrides> as_a_user;
    if (test.needs_root) as_a_user.emplace();
    std::optional<WithoutFileGrowth> full;
    if (test.blocks_file_growth) full.emplace();
    target.write(record_at(kExampleMoment, "first token=abc"));
    target.write(record_at(kExampleMoment + 1s, "second"));
  }

  const auto lines = split_lines(errors.take());
  ASSERT_EQ(lines.size(), 4u);
  const std::string failure_start = "[2026-03-07T14:05:09.120+01:00] ERROR [ui_logger] Unable to write UI log record: ";
  EXPECT_TRUE(lines[0].starts_with(failure_start)) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(test.reason)) << lines[0];
  EXPECT_EQ(lines[1],
            "[2026-03-07T14:05:09.120+01:00] INFO [app_lib::test] [2026-03-07][13:05:09][app_lib::test][INFO] "
            "first token=[REDACTED]");
  EXPECT_TRUE(lines[2].starts_with("[2026-03-07T14:05:10.120+01:00] ERROR [ui_logger] Unable to write UI log record: "))
      << lines[2];
  EXPECT_TRUE(lines[3].ends_with("[app_lib::test][INFO] second")) << lines[3];
  if (fs::is_directory(logs)) {
    auto after = entries_of(logs);
    if (test.blocks_file_growth) {
      EXPECT_EQ(fs::file_size(logs / "ui-07032026.log"), 0u);
    } else {
      EXPECT_EQ(after, before);
    }
  }
}

const FailureCase kFailureCases[] = {
    {"day_file_taken_by_a_folder",
     [](const fs::path& root) {
       fs::create_directories(root / "logs" / "ui-07032026.log");
       return root / "logs";
     },
     "Is a directory"},
    {"folder_below_a_regular_file",
     [](const fs::path& root) {
       std::ofstream(root / "plain") << "x";
       return root / "plain" / "logs";
     },
     "Not a directory"},
    {"read_only_folder_of_another_user",
     [](const fs::path& root) {
       const fs::path logs = root / "logs";
       fs::create_directories(logs);
       EXPECT_EQ(::chmod(logs.c_str(), 0555), 0);
       EXPECT_EQ(::chown(logs.c_str(), 65534, 65534), 0);
       return logs;
     },
     "Operation not permitted", true},
    {"disk_refuses_to_grow_the_file",
     [](const fs::path& root) { return root / "logs"; },
     "File too large", false, true},
};

INSTANTIATE_TEST_SUITE_P(Writer, FailedRecords, testing::ValuesIn(kFailureCases),
                         [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(DailyUiLogTarget, TriesAgainWithTheNextRecordAfterAFailure) {
  TemporaryDirectory root;
  const fs::path logs = root.path() / "logs";
  fs::create_directories(logs / "ui-07032026.log");
  ErrorCapture errors;
  DailyUiLogTarget target(logs, fixed_zone(0s), errors.fd());
  target.write(record_at(utc(kDay, 13h), "lost"));

  fs::remove(logs / "ui-07032026.log");
  target.write(record_at(utc(kDay, 13h), "kept"));

  const auto lines = split_lines(read_text(logs / "ui-07032026.log"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("kept"));
  EXPECT_EQ(split_lines(errors.take()).size(), 2u);
}

TEST(DailyUiLogTarget, EightThreadsWritingAtOnceLeaveEveryLineIntact) {
  constexpr int kThreads = 8;
  constexpr int kRecordsPerThread = 2000;
  TemporaryDirectory logs;
  ErrorCapture errors;
  DailyUiLogTarget target(logs.path(), fixed_zone(0s), errors.fd());
  const std::string padding(300, 'x');

  std::vector<std::thread> writers;
  for (int thread = 0; thread < kThreads; ++thread) {
    writers.emplace_back([&, thread] {
      for (int record = 0; record < kRecordsPerThread; ++record) {
        const std::string message = fmt::format("thread {} record {} {}", thread, record, padding);
        target.write(record_at(utc(kDay, 13h), message));
      }
    });
  }
  for (auto& writer : writers) writer.join();

  const auto lines = split_lines(read_text(logs.path() / "ui-07032026.log"));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kRecordsPerThread));
  std::set<std::pair<int, int>> seen;
  const std::string start =
      "[2026-03-07T13:00:00+00:00] INFO [app_lib::test] [2026-03-07][13:00:00][app_lib::test][INFO] thread ";
  for (const auto& line : lines) {
    ASSERT_TRUE(line.starts_with(start)) << line;
    ASSERT_TRUE(line.ends_with(" " + padding)) << line;
    int thread = -1;
    int record = -1;
    ASSERT_EQ(std::sscanf(line.c_str() + start.size(), "%d record %d ", &thread, &record), 2) << line;
    EXPECT_TRUE(seen.emplace(thread, record).second) << line;
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kRecordsPerThread));
  EXPECT_EQ(errors.take(), "");
}

TEST(UiLogInstall, WritesInfoAndAboveAndOnlyErrorsOfTheSpeechLibraries) {
  TemporaryDirectory root;
  const fs::path logs = root.path() / "logs";
  install(logs);

  log::info("app_lib::background_notifications::registry", "an info line");
  log::warn("service_manager", "a warning");
  log::error("voice_recognition", "an error");
  log::debug("voice_monitor", "a debug line");
  log::info(kRecognitionLibraryTarget, "library chatter");
  log::warn(kTensorLibraryTarget, "tensor chatter");
  log::info(fmt::format("{}::context", kRecognitionLibraryTarget), "nested library chatter");
  log::error(kTensorLibraryTarget, "tensor failure");
  install(std::nullopt);

  std::string text;
  for (const auto& name : entries_of(logs)) text += read_text(logs / name);  // a record may fall on the next day
  std::vector<std::string> messages;
  for (const auto& line : split_lines(text)) messages.push_back(line.substr(line.rfind("] ") + 2));
  EXPECT_EQ(messages, (std::vector<std::string>{"an info line", "a warning", "an error", "tensor failure"}));
  EXPECT_NE(text.find(" ERROR [whisper_cpp::ggml] "), std::string::npos);
}

}  // namespace
}  // namespace qb::ui_logger
