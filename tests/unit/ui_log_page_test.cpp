/*
 * Checks how one page of a day's UI log is read, turned into JSON and refused. Each test builds a
 * LogFolder, writes a day file or something unsuitable in its place, and compares the whole answer
 * or the exact error sentence. One table drives the page arithmetic and another the refusals. The
 * last tests go through the commands, which find the folder from the application's data directory.
 * The order of the checks is part of the contract: data directory, file name, page size, then the
 * file itself.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "commands/ui_logs.hpp"
#include "platform/shell/app_handle.hpp"
#include "ui_logger/ui_log_files.hpp"
#include "ui_logger/ui_log_page.hpp"

namespace qb::ui_logger {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(QB_FIXTURES_DIR) / "ui_logs";
constexpr const char* kDayFile = "ui-07032026.log";

// Has the shape of a data directory: `root` with `logs` inside it, so a test can hand either one
// to the code. The destructor removes everything, also when an assertion ends the test early.
class LogFolder {
 public:
  LogFolder() {
    // mkdtemp replaces the six X characters in place, so it needs a string it may write to.
    std::string pattern = (fs::temp_directory_path() / "qb-ui-log-page-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    fs::create_directories(logs());
  }
  ~LogFolder() {
    // Passing an error code keeps remove_all from throwing inside a destructor.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  fs::path root() const { return root_; }
  fs::path logs() const { return root_ / "logs"; }
  // Binary mode stores exactly the given bytes, on which the byte counts and the carriage return
  // cases rely.
  void write(const std::string& name, const std::string& content) const {
    std::ofstream(logs() / name, std::ios::binary) << content;
  }

 private:
  fs::path root_;
};

// Each line ends in a line feed, so a count of 250 makes 250 lines and no empty one after them. A
// count of 0 makes an empty file.
std::string numbered_lines(std::uint64_t count) {
  std::string text;
  for (std::uint64_t index = 0; index < count; ++index) text += fmt::format("line {}\n", index);
  return text;
}

std::vector<std::string> numbered(std::uint64_t first, std::uint64_t count) {
  std::vector<std::string> lines;
  for (std::uint64_t index = first; index < first + count; ++index) lines.push_back(fmt::format("line {}", index));
  return lines;
}

std::string read_fixture(const char* name) {
  std::ifstream in(kFixtures / name, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// `file_lines`, `offset`, `limit` and `latest` are what the test passes in; the fields after them
// are what it expects back.
struct PageCase {
  const char* name;
  std::uint64_t file_lines;
  std::uint64_t offset;
  std::uint64_t limit;
  bool latest;
  // The expected answer; its lines are "line {first_line}" and the `offset` - `next_offset` after it.
  std::uint64_t page;
  // The start of the page that was answered, which need not be the offset asked for: with 100
  // lines a page, a request for 150 reports 100.
  std::uint64_t reported_offset;
  std::uint64_t total_pages;
  std::uint64_t line_count;
  bool has_more;
};

// GoogleTest finds this function through the namespace of PageCase and prints the case's name in
// place of its raw bytes.
void PrintTo(const PageCase& test, std::ostream* out) { *out << test.name; }

class UiLogPages : public testing::TestWithParam<PageCase> {};

TEST_P(UiLogPages, HoldTheLinesAndCountsOfThePage) {
  const auto& test = GetParam();
  LogFolder folder;
  const std::string content = numbered_lines(test.file_lines);
  folder.write(kDayFile, content);

  auto page = read_ui_log_page(folder.logs(), kDayFile, test.offset, test.limit, test.latest);

  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->file, kDayFile);
  EXPECT_EQ(page->limit, test.limit);
  EXPECT_EQ(page->page, test.page);
  EXPECT_EQ(page->offset, test.reported_offset);
  // The size is that of the whole file, however few lines the page holds.
  EXPECT_EQ(page->size_bytes, content.size());
  EXPECT_EQ(page->total_lines, test.file_lines);
  EXPECT_EQ(page->total_pages, test.total_pages);
  EXPECT_EQ(page->lines, numbered(test.reported_offset, test.line_count));
  // The next offset counts the lines really returned: a last page of 50 lines from 200 gives 250,
  // not 300.
  EXPECT_EQ(page->next_offset, test.reported_offset + test.line_count);
  EXPECT_EQ(page->has_more, test.has_more);
}

// Adding a page size to this offset would wrap round: with 7 the sum would be 6. The answer must
// still be the last page. For 250 lines that is page 36, which starts at 35 * 7 = 245 and holds 5
// lines.
constexpr std::uint64_t kMaxOffset = std::numeric_limits<std::uint64_t>::max();

// Pages are counted from 1 and begin at multiples of the page size. 250 lines at 100 a page make 3
// pages, the last one starting at 200 with 50 lines. An empty file answers page 0 of 0 whatever
// the offset. 200 lines make exactly 2 pages, with no empty third one. With `latest` set the
// offset has no effect.
const PageCase kPageCases[] = {
    {"latest_of_250_lines", 250, 0, 100, true, 3, 200, 3, 50, false},
    {"latest_ignores_the_offset", 250, 100, 100, true, 3, 200, 3, 50, false},
    {"first_page_of_250_lines", 250, 0, 100, false, 1, 0, 3, 100, true},
    {"middle_page_of_250_lines", 250, 100, 100, false, 2, 100, 3, 100, true},
    {"last_page_of_250_lines_by_offset", 250, 200, 100, false, 3, 200, 3, 50, false},
    {"latest_of_exactly_200_lines", 200, 0, 100, true, 2, 100, 2, 100, false},
    {"empty_file_latest", 0, 0, 100, true, 0, 0, 0, 0, false},
    {"empty_file_by_offset", 0, 0, 100, false, 0, 0, 0, 0, false},
    {"empty_file_far_offset", 0, 700, 100, false, 0, 0, 0, 0, false},
    {"largest_page_size", 250, 0, 500, true, 1, 0, 1, 250, false},
    {"one_line_pages", 250, 0, 1, true, 250, 249, 250, 1, false},
    {"offset_inside_a_page_answers_that_page", 250, 150, 100, false, 2, 100, 3, 100, true},
    {"offset_beyond_the_end_answers_the_last_page", 250, 1000, 100, false, 3, 200, 3, 50, false},
    {"largest_offset_does_not_overflow", 250, kMaxOffset, 7, false, 36, 245, 36, 5, false},
    {"largest_offset_in_a_file_of_one_page", 3, kMaxOffset, 500, false, 1, 0, 1, 3, false},
};

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Paging, UiLogPages, testing::ValuesIn(kPageCases),
                         [](const testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

TEST(UiLogPage, RemovesLineFeedsAndOneCarriageReturnBeforeThem) {
  LogFolder folder;
  folder.write(kDayFile, read_fixture("line_endings.txt"));

  auto page = read_ui_log_page(folder.logs(), kDayFile, 0, 100, false);

  ASSERT_TRUE(page) << page.error();
  // Only a carriage return directly before a line feed is removed, and only one: "two returns"
  // keeps the other. The last line has no line feed, so it keeps its carriage return and still
  // counts as the fifth line.
  EXPECT_EQ(page->lines, (std::vector<std::string>{"first", "second has a \r inside", "", "two returns\r",
                                                   "last without a line feed\r"}));
  EXPECT_EQ(page->total_lines, 5u);
}

TEST(UiLogPage, LatestLinesCrossingReadBuffersComeBackWhole) {
  LogFolder folder;
  const std::string long_line(20000, 'a');
  folder.write(kDayFile, "start\n" + long_line + "\r\n" + std::string(9000, 'b') + "\nend");

  auto page = read_ui_log_page(folder.logs(), kDayFile, 0, 2, true);

  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->lines, (std::vector<std::string>{std::string(9000, 'b'), "end"}));
  EXPECT_EQ(page->total_lines, 4u);
  // Offset 1 with one line a page is the long line alone, and its "\r\n" must be gone.
  auto middle = read_ui_log_page(folder.logs(), kDayFile, 1, 1, false);
  ASSERT_TRUE(middle) << middle.error();
  EXPECT_EQ(middle->lines, std::vector<std::string>{long_line});
}

TEST(UiLogPage, ReplacesIllFormedUtf8InsteadOfRefusingTheDay) {
  LogFolder folder;
  folder.write(kDayFile, read_fixture("ill_formed_utf8.txt"));

  auto page = read_ui_log_page(folder.logs(), kDayFile, 0, 100, true);

  ASSERT_TRUE(page) << page.error();
  // EF BF BD is U+FFFD, the replacement character. A character cut short gives a single one, the
  // overlong form two and the surrogate three. Well-formed text on the same or other lines stays
  // as it was.
  EXPECT_EQ(page->lines, (std::vector<std::string>{
                             "valid line",
                             "cut in a character \xEF\xBF\xBD",
                             "lone \xEF\xBF\xBD byte",
                             "overlong \xEF\xBF\xBD\xEF\xBF\xBD slash",
                             "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD half",
                             "ok \xC3\xBC and \xE2\x82\xAC",
                         }));
  // nlohmann's dump() throws on ill-formed UTF-8 by default, so a bad byte left in a line would
  // lose the whole page here.
  EXPECT_NO_THROW((void)to_json(*page).dump());
}

TEST(UiLogPage, AnswersItsFieldsInOrder) {
  LogFolder folder;
  folder.write(kDayFile, "a\nb\nc\n");

  auto page = read_ui_log_page(folder.logs(), kDayFile, 0, 2, false);

  ASSERT_TRUE(page) << page.error();
  // Comparing the text and not a parsed object also fixes the order of the keys. Three lines of
  // two bytes make 6 bytes, and at two lines a page they make 2 pages.
  EXPECT_EQ(to_json(*page).dump(),
            R"({"file":"ui-07032026.log","offset":0,"limit":2,"page":1,"sizeBytes":6,"totalLines":3,)"
            R"("totalPages":2,"lines":["a","b"],"nextOffset":2,"hasMore":true})");
}

// One request that must be refused. `prepare` is a plain function pointer, so the lambdas in the
// table capture nothing and get all they need from the folder passed in.
struct RefusalCase {
  const char* name;
  std::string file;
  std::uint64_t limit;
  // Prepares the log folder (or its absence) under the root.
  void (*prepare)(const LogFolder& folder);
  const char* sentence;
};

// Leaves the `logs` folder in place but empty, so the day file is missing while its folder exists.
void nothing(const LogFolder&) {}
// With a readable day file present, a refusal can come only from the name or the page size.
void a_valid_day_file(const LogFolder& folder) { folder.write(kDayFile, "x\n"); }

void PrintTo(const RefusalCase& test, std::ostream* out) { *out << test.name; }

class UiLogPageRefusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(UiLogPageRefusals, AnswerOnlyTheirSentence) {
  const auto& test = GetParam();
  LogFolder folder;
  test.prepare(folder);

  auto page = read_ui_log_page(folder.logs(), test.file, 0, test.limit, false);

  ASSERT_FALSE(page);
  // The match is exact, so no path or system message may be added to the sentence.
  EXPECT_EQ(page.error(), test.sentence);
}

// Some cases have two faults at once to fix the order of the checks: a bad name with page size 0
// answers the name sentence, and page size 501 with no file answers the size sentence. A missing
// file, an entry of the wrong kind and a failed read each have a sentence of their own.
const RefusalCase kRefusalCases[] = {
    {"seven_digits", "ui-0703202.log", 100, a_valid_day_file, "Unsupported UI log filename"},
    {"nine_digits", "ui-070320261.log", 100, a_valid_day_file, "Unsupported UI log filename"},
    {"prefix_in_capitals", "UI-07032026.log", 100, a_valid_day_file, "Unsupported UI log filename"},
    {"other_extension", "ui-07032026.txt", 100, a_valid_day_file, "Unsupported UI log filename"},
    {"letter_among_the_digits", "ui-0703202a.log", 100, a_valid_day_file, "Unsupported UI log filename"},
    {"climbing_directory_part", "../ui-07032026.log", 100, a_valid_day_file, "Unsupported UI log filename"},
    {"directory_part", "logs/ui-07032026.log", 100, a_valid_day_file, "Unsupported UI log filename"},
    {"absolute_path", "/tmp/ui-07032026.log", 100, a_valid_day_file, "Unsupported UI log filename"},
    {"trailing_space", "ui-07032026.log ", 100, a_valid_day_file, "Unsupported UI log filename"},
    {"name_is_checked_before_the_page_size", "ui-0703202.log", 0, a_valid_day_file, "Unsupported UI log filename"},
    {"page_size_zero", kDayFile, 0, a_valid_day_file, "UI log page size must be between 1 and 500"},
    {"page_size_501", kDayFile, 501, a_valid_day_file, "UI log page size must be between 1 and 500"},
    {"page_size_is_checked_before_the_file", kDayFile, 501, nothing, "UI log page size must be between 1 and 500"},
    {"missing_day_file", kDayFile, 100, nothing, "UI log file not found"},
    {"missing_log_folder", kDayFile, 100, [](const LogFolder& folder) { fs::remove_all(folder.logs()); },
     "UI log file not found"},
    {"link_to_a_day_file", kDayFile, 100,
     [](const LogFolder& folder) {
       // The target is itself an acceptable day file in the same folder, so the link is the only
       // ground for refusal.
       folder.write("ui-01012026.log", "x\n");
       fs::create_symlink("ui-01012026.log", folder.logs() / kDayFile);
     },
     "Unsupported UI log file"},
    {"link_to_a_file_outside", kDayFile, 100,
     [](const LogFolder& folder) {
       // The target lies outside the `logs` folder, so following the link would hand out a file
       // that is not a log.
       std::ofstream(folder.root() / "secret.txt") << "x\n";
       fs::create_symlink(folder.root() / "secret.txt", folder.logs() / kDayFile);
     },
     "Unsupported UI log file"},
    {"dangling_link", kDayFile, 100,
     [](const LogFolder& folder) { fs::create_symlink("missing.log", folder.logs() / kDayFile); },
     "Unsupported UI log file"},
    {"folder_with_a_day_file_name", kDayFile, 100,
     [](const LogFolder& folder) { fs::create_directory(folder.logs() / kDayFile); }, "Unsupported UI log file"},
    {"named_pipe", kDayFile, 100,
     [](const LogFolder& folder) { ASSERT_EQ(::mkfifo((folder.logs() / kDayFile).c_str(), 0600), 0); },
     "Unsupported UI log file"},
    {"log_folder_is_a_file", kDayFile, 100,
     [](const LogFolder& folder) {
       // With a regular file in the folder's place, opening a path below it fails because a parent
       // is not a folder. That differs from a missing file and must not be answered as "not
       // found".
       fs::remove_all(folder.logs());
       std::ofstream(folder.logs()) << "x\n";
     },
     "Unable to read UI log file"},
};

INSTANTIATE_TEST_SUITE_P(Paging, UiLogPageRefusals, testing::ValuesIn(kRefusalCases),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(UiLogPage, PageSizeOf500IsAccepted) {
  LogFolder folder;
  // One line more than the largest page, so the page is full and something is left after it.
  // Together with the refused size of 501 this fixes the upper limit.
  folder.write(kDayFile, numbered_lines(501));

  auto page = read_ui_log_page(folder.logs(), kDayFile, 0, 500, false);

  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->lines.size(), 500u);
  EXPECT_TRUE(page->has_more);
}

// An application whose data directory is a given folder, or cannot be resolved.
class DataDirectoryApp final : public AppHandle {
 public:
  // Takes a Result, so a test can pass either a path or a failure, and app_data_dir() then answers
  // with it each time.
  explicit DataDirectoryApp(Result<fs::path> data_dir) : data_dir_(std::move(data_dir)) {}
  // Events are dropped, as the tests look only at what the commands return.
  void emit(std::string_view, const nlohmann::ordered_json&) override {}
  void emit_to(std::string_view, std::string_view, const nlohmann::ordered_json&) override {}
  Result<fs::path> app_data_dir() const override { return data_dir_; }
  void exit(int) override {}

 private:
  Result<fs::path> data_dir_;
};

TEST(UiLogCommands, ListAndPageTheLogsOfTheDataDirectory) {
  LogFolder folder;
  folder.write("ui-01012026.log", "old\n");
  folder.write(kDayFile, "a\nb\nc\n");
  // Gets the root and not its `logs` folder, because the commands have to add that part
  // themselves.
  DataDirectoryApp app(folder.root());

  auto names = commands::list_ui_logs(app);
  auto page = commands::read_ui_log_page(app, kDayFile, 0, 2, true);

  ASSERT_TRUE(names) << names.error();
  // The older day was written first, yet the newer one must be listed first.
  EXPECT_EQ(*names, (std::vector<std::string>{kDayFile, "ui-01012026.log"}));
  ASSERT_TRUE(page) << page.error();
  // The page reaches the interface with its keys in this order.
  EXPECT_EQ(page->dump(), R"({"file":"ui-07032026.log","offset":2,"limit":2,"page":2,"sizeBytes":6,)"
                          R"("totalLines":3,"totalPages":2,"lines":["c"],"nextOffset":3,"hasMore":false})");
}

TEST(UiLogCommands, UnresolvedDataDirectoryAnswersTheResolutionSentence) {
  DataDirectoryApp app(fail("The home directory is unknown: HOME is not set to an absolute path."));

  auto names = commands::list_ui_logs(app);
  // The name and the page size are both unacceptable as well, so getting the resolution sentence
  // shows that neither was looked at before the directory.
  auto page = commands::read_ui_log_page(app, "not a day file", 0, 0, false);

  ASSERT_FALSE(names);
  EXPECT_EQ(names.error(), "Unable to resolve UI log directory");
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error(), "Unable to resolve UI log directory") << "resolution is checked first";
}

}  // namespace
}  // namespace qb::ui_logger
