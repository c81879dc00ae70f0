/*
 * Sends commands by name and JSON text through a Dispatcher and checks whether each is handled, on
 * which thread it is answered and with what value or error. The fixture owns the application,
 * registry and runtime that the dispatcher refers to, and its call helper turns the answer
 * callback into a plain return value by waiting for it. The tests go from name matching through
 * argument reading and shared objects to bodies that throw or block, the last with a small command
 * table of their own.
 */
#include "dispatcher.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "background_notifications/registry.hpp"
#include "service_manager/local_service_manager.hpp"
#include "voice_audio/voice_audio_service.hpp"

namespace qb {
namespace {

using nlohmann::json;
// An upper limit for waits that should end at once. It is reached only when an answer is missing,
// so it can be generous without slowing a passing run.
constexpr auto kDeadlockGuard = std::chrono::seconds(30);

// The test's own application: it records what the commands emit.
class RecordingApplication final : public AppHandle {
 public:
  // Command bodies can run on pool threads, so the list is guarded. Storing the payload as plain
  // json sorts its members by key, so the order in which they were emitted is lost.
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload});
  }
  // Drops the target and forwards. It must not take the lock itself, because emit does and
  // std::mutex cannot be locked twice by one thread.
  void emit_to(std::string_view, std::string_view event, const nlohmann::ordered_json& payload) override { emit(event, payload); }
  // A folder that is not expected to exist, so commands that look for files find none of the
  // user's.
  Result<std::filesystem::path> app_data_dir() const override { return std::filesystem::path("/nonexistent/qb"); }
  // Does nothing, so that a command asking to quit cannot end the test program.
  void exit(int) override {}

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, json>> events_;
};

// What a caller can observe of one call. The value has two levels: an empty optional means that no
// answer was taken, while a Result inside it may still hold an error.
struct Answer {
  bool handled = false;
  // Proves something for synchronous commands only. A quick pool thread can also answer before
  // this is measured, so asynchronous commands are told apart by the answering thread instead.
  bool answered_before_return = false;
  std::optional<Result<json>> value;
  std::thread::id answering_thread;
};

class DispatcherTest : public testing::Test {
 protected:
  DispatcherTest() { register_all(registry_); }
  // The destructor body runs before the members are destroyed, so the runtime is shut down while
  // the dispatcher, registry and application still exist.
  ~DispatcherTest() override { runtime_.shutdown(); }

  static void register_all(ServiceRegistry& registry) {
    // The folders are made-up paths, which keeps the service commands away from a real
    // installation.
    registry.manage(std::make_shared<LocalServiceManager>(
        ServiceDirectories{"/nonexistent/qb/data", "/nonexistent/qb/home", "/nonexistent/qb/config", std::nullopt}));
    registry.manage(std::make_shared<VoiceAudioService>());
    registry.manage(std::make_shared<BackgroundNotificationState>());
  }

  // Dispatches one call and waits for its answer when it was handled.
  static Answer call(Dispatcher& dispatcher, std::string name, std::string args, bool bytes = false) {
    struct Shared {
      std::promise<void> done;
      Answer answer;
      int answers = 0;
    };
    // The callback holds its own reference. If the wait below gives up, a late answer still writes
    // to living memory and not to a stack frame that is gone.
    auto shared = std::make_shared<Shared>();
    Answer result;
    // The return value says whether the name was known; the result itself arrives through the
    // callback, either during this call or later on another thread.
    result.handled = dispatcher.dispatch(CommandCall{std::move(name), std::move(args), bytes},
                                         [shared](Result<json> value) {
                                           // Counted first, so that a second answer shows up in
                                           // the count; its set_value would throw, as a promise
                                           // can be fulfilled once.
                                           ++shared->answers;
                                           shared->answer.value = std::move(value);
                                           shared->answer.answering_thread = std::this_thread::get_id();
                                           // Must stay last. It wakes the waiting thread and makes
                                           // the writes above visible to it; a write after it
                                           // could race with the reads there.
                                           shared->done.set_value();
                                         });
    // Works even if the callback has already run, since the promise keeps its state for a future
    // taken later.
    auto done = shared->done.get_future();
    // A wait of zero seconds is a mere poll: it tells whether the answer was there when dispatch
    // returned.
    result.answered_before_return = done.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    // An unknown name gets no answer, so waiting for one would use up the whole time limit.
    if (!result.handled) return result;
    // The failure is recorded without ending the test here, and the caller sees an empty value,
    // which its own ASSERT then catches.
    if (done.wait_for(kDeadlockGuard) != std::future_status::ready) {
      ADD_FAILURE() << "the call was never answered";
      return result;
    }
    EXPECT_EQ(shared->answers, 1);
    result.value = std::move(shared->answer.value);
    result.answering_thread = shared->answer.answering_thread;
    return result;
  }

  // The short form for the fixture's dispatcher. Tests that need another registry or command table
  // use the static one with a dispatcher of their own.
  Answer call(std::string name, std::string args, bool bytes = false) {
    return call(dispatcher_, std::move(name), std::move(args), bytes);
  }

  RecordingApplication app_;
  ServiceRegistry registry_;
  Runtime runtime_;
  // Declared last because it takes references to the three members above: members are built in
  // this order and destroyed in reverse, so the dispatcher does not outlive what it refers to.
  Dispatcher dispatcher_{registry_, app_, runtime_};
};

// ---- matching ----

TEST_F(DispatcherTest, NamesOutsideTheTableAreNotHandledNorAnswered) {
  // Near misses of real names: cut short, one character longer, changed in case, padded with a
  // space, or with another last character. "live_shox" has the length of "live_show", so comparing
  // length and beginning is not enough. The last name ends in a two-byte UTF-8 letter.
  for (const char* name : {"", "live_sho", "set_background_notification_preferencesX", "Live_show", "LIVE_HIDE",
                           "live_show ", " live_show", "live_shox", "voice_set_speech_Ducked",
                           "set_background_notification_preference_", "service_statu\xC3\xA9"}) {
    auto answer = call(name, "{}");
    EXPECT_FALSE(answer.handled) << name;
    EXPECT_FALSE(answer.value) << name;
  }
}

// One command with arguments it accepts, and whether it is answered away from the calling thread.
// The array below states its size: a row beyond it does not compile, but a size too large would
// leave rows with a null name, which cannot become a std::string. Some rows use the largest values
// allowed, such as 4294967295 for a 32-bit count.
struct TableCase {
  const char* name;
  const char* args;
  bool async;
};

// Every command with arguments its readers accept: each reaches its body.
constexpr std::array<TableCase, 39> kEveryCommand{{
    {"set_native_labels",
     R"({"labels":{"about":"a","checkForUpdates":"b","serviceConnections":"c","edit":"d","view":"e","commandPalette":"f",)"
     R"("threadPanel":"g","assistantPanel":"h","talkLive":"i","needs":"j","needsWithCount":"k {count}","openApp":"l","quitApp":"m"}})",
     false},
    {"list_ui_logs", "{}", false},
    {"read_ui_log_page", R"({"file":"2024-01-01.log","offset":0,"limit":18446744073709551615,"latest":true})", false},
    {"read_auth_credential", R"({"name":"session"})", false},
    {"write_auth_credential", R"({"name":"session","value":"secret"})", false},
    {"delete_auth_credential", R"({"name":"session"})", false},
    {"service_status", "", false},
    {"service_start", "{}", false},
    {"service_stop", "{}", false},
    {"service_restart", "{}", false},
    {"service_check_for_updates", "{}", true},
    {"service_install_or_update", "{}", true},
    {"service_select_profile", R"({"profileKind":"local","endpoint":"http://127.0.0.1:5173/api/v1"})", true},
    {"sync_background_agent_notifications", R"({"contexts":[]})", false},
    {"set_background_notification_view", R"({"path":"/projects/p1"})", false},
    {"set_background_notification_preferences", R"({"preferences":{}})", false},
    {"voice_start_recording", "{}", false},
    {"voice_stop_recording_and_transcribe", "{}", true},
    {"voice_start_auto_monitoring", "{}", false},
    {"voice_stop_auto_monitoring", "{}", false},
    {"voice_set_auto_monitoring_paused", R"({"paused":true})", false},
    {"voice_input_devices", "{}", false},
    {"voice_recognition_device", "{}", false},
    {"voice_cancel_turn", "{}", false},
    {"voice_model_catalog", "{}", true},
    {"voice_model_select", R"({"modelId":"whisper-small"})", false},
    {"voice_model_download", R"({"modelId":"whisper-small"})", true},
    {"voice_model_cancel_download", R"({"modelId":"whisper-small"})", false},
    {"voice_speak", R"({"text":"Hello","speed":1})", true},
    {"voice_enqueue_speech", R"({"text":"Hello","speed":1.25,"messageId":"m1"})", true},
    {"voice_stop_speech", "{}", false},
    {"voice_set_speech_ducked", R"({"ducked":true})", false},
    {"live_show", R"({"expanded":false})", false},
    {"live_hide", "{}", false},
    {"live_talk", "{}", false},
    {"live_open_main", "{}", false},
    {"live_set_mic_on", R"({"on":true})", false},
    {"live_set_shortcut", R"({"accelerator":""})", false},
    {"live_set_needs_count", R"({"count":4294967295})", false},
}};

// A reached body answers for itself (each has tests of its own, and the ones not built yet say
// so); what matters here is that the dispatcher let the call through to it.
void expect_body_answer(const Result<json>& answer, std::string_view) {
  // Success and failure are both fine, as long as the error is the body's own. The two texts ruled
  // out below are the ones with which the dispatcher itself refuses bad arguments and missing
  // shared objects.
  if (answer) return;
  EXPECT_FALSE(answer.error().starts_with("invalid args")) << answer.error();
  EXPECT_EQ(answer.error().find("not managed"), std::string::npos) << answer.error();
}

TEST_F(DispatcherTest, EveryCommandIsHandledInItsModeAndReachesItsBody) {
  const auto caller = std::this_thread::get_id();
  for (const auto& command : kEveryCommand) {
    // Adds the command's name to each failure in the loop, which would otherwise not say which row
    // it came from.
    SCOPED_TRACE(command.name);
    auto answer = call(command.name, command.args);
    ASSERT_TRUE(answer.handled);
    // Guards the dereference at the end of the loop, as an empty optional must not be read.
    ASSERT_TRUE(answer.value);
    if (command.async) {
      // Asynchronous commands have to leave the calling thread, or a long download would hold it
      // up. Whether the answer came before dispatch returned is left open, since that depends on
      // timing.
      EXPECT_NE(answer.answering_thread, caller);
    } else {
      // Synchronous commands must have answered, and on the calling thread, by the time dispatch
      // returns.
      EXPECT_TRUE(answer.answered_before_return);
      EXPECT_EQ(answer.answering_thread, caller);
    }
    expect_body_answer(*answer.value, command.name);
  }
}

// ---- argument reading ----

struct ArgumentCase {
  const char* label;
  const char* command;
  const char* args;
  const char* error;  // null: the call reaches the body
  // Marks the arguments as raw bytes in place of JSON text. The default lets the rows with JSON
  // leave it out.
  bool bytes = false;
};

// Prints the label in failure reports, where the default would print the pointers and bytes of the
// struct.
void PrintTo(const ArgumentCase& test, std::ostream* out) { *out << test.label; }

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class ArgumentReading : public DispatcherTest, public testing::WithParamInterface<ArgumentCase> {};

TEST_P(ArgumentReading, AnswersTheFirstFaultOrReachesTheBody) {
  const auto& test = GetParam();
  auto answer = call(test.command, test.args, test.bytes);
  ASSERT_TRUE(answer.handled);
  ASSERT_TRUE(answer.value);
  // Without an expected error the body's own answer counts, which may be a failure of its own.
  if (!test.error) return expect_body_answer(*answer.value, test.command);
  ASSERT_FALSE(*answer.value);
  // Compared as a whole, so a change of wording in the dispatcher has to be repeated in the table.
  EXPECT_EQ(answer.value->error(), test.error);
}

// The label members that all variants share. "about" and "quitApp" are left out so that a case can
// omit, repeat or mistype them.
constexpr const char* kLabelsWithout = R"("checkForUpdates":"b","serviceConnections":"c","edit":"d","view":"e",)"
                                       R"("commandPalette":"f","threadPanel":"g","assistantPanel":"h","talkLive":"i",)"
                                       R"("needs":"j","needsWithCount":"k","openApp":"l")";

// Puts the given members after the shared ones. With "about":"a" the text ends in
// "openApp":"l","about":"a"}} and so lacks "quitApp".
std::string labels(const std::string& about_and_quit) {
  return R"({"labels":{)" + std::string(kLabelsWithout) + "," + about_and_quit + "}}";
}

// These strings are at namespace scope because the rows below keep just the pointers from c_str(),
// which have to stay valid until the tests have run.
const std::string kLabelsComplete = labels(R"("about":"a","quitApp":"m")");
const std::string kLabelsMissingQuit = labels(R"("about":"a")");
const std::string kLabelsDuplicateAbout = labels(R"("about":"a","quitApp":"m","about":"again")");
const std::string kLabelsExtraMember = labels(R"("about":"a","quitApp":"m","futureLabel":"x")");
const std::string kLabelsNumberAbout = labels(R"("about":5,"quitApp":"m")");

// Where several arguments are wrong, the first in the command's own order is named: without "file"
// and "limit", the error is about "file". 4294967296 is one more than 32 bits hold.
// 18446744073709551616 is one more than 64 bits hold, so the JSON parser reads it as a floating
// point number and the error says so. A bytes payload is refused even for an optional argument,
// but passes for a command without arguments. The malformed text has 12 characters, hence the
// error at column 13.
INSTANTIATE_TEST_SUITE_P(
    Dispatcher, ArgumentReading,
    testing::Values(
        // required keys
        ArgumentCase{"MissingKey", "read_auth_credential", "{}",
                     "invalid args `name` for command `read_auth_credential`: command read_auth_credential missing "
                     "required key name"},
        ArgumentCase{"NoArgumentsAtAll", "read_auth_credential", "",
                     "invalid args `name` for command `read_auth_credential`: command read_auth_credential missing "
                     "required key name"},
        ArgumentCase{"ArgumentsNotAnObject", "read_auth_credential", "[\"name\"]",
                     "invalid args `name` for command `read_auth_credential`: command read_auth_credential missing "
                     "required key name"},
        ArgumentCase{"FirstMissingKeyInTableOrder", "read_ui_log_page", R"({"offset":0,"latest":true})",
                     "invalid args `file` for command `read_ui_log_page`: command read_ui_log_page missing required "
                     "key file"},
        ArgumentCase{"LaterMissingKey", "read_ui_log_page", R"({"file":"a.log","offset":0,"latest":true})",
                     "invalid args `limit` for command `read_ui_log_page`: command read_ui_log_page missing required "
                     "key limit"},
        ArgumentCase{"BytesPayloadForKeyedArgument", "read_auth_credential", "\x01\x02",
                     "invalid args `name` for command `read_auth_credential`: command read_auth_credential expected a "
                     "value for key name but the IPC call used a bytes payload",
                     true},
        ArgumentCase{"BytesPayloadForOptionalArgument", "live_open_main", "",
                     "invalid args `path` for command `live_open_main`: command live_open_main expected a value for "
                     "key path but the IPC call used a bytes payload",
                     true},
        ArgumentCase{"BytesPayloadWithoutKeyedArguments", "live_hide", "\xff", nullptr, true},
        ArgumentCase{"DuplicatedArgument", "read_auth_credential", R"({"name":"a","name":"b"})",
                     "invalid args `name` for command `read_auth_credential`: duplicate field `name`"},
        ArgumentCase{"UnknownMembersIgnored", "live_show", R"({"expanded":true,"other":[1,2],"other":3})", nullptr},
        ArgumentCase{"MalformedJson", "live_show", R"({"expanded":)",
                     "invalid args for command `live_show`: parse error at line 1, column 13: syntax error while parsing value - unexpected end of "
                     "input; expected '[', '{', or a literal"},
        // strings and booleans
        ArgumentCase{"StringForBoolean", "live_show", R"({"expanded":"yes"})",
                     "invalid args `expanded` for command `live_show`: invalid type: string, expected a boolean"},
        ArgumentCase{"NullForBoolean", "live_set_mic_on", R"({"on":null})",
                     "invalid args `on` for command `live_set_mic_on`: invalid type: null, expected a boolean"},
        ArgumentCase{"NumberForString", "live_set_shortcut", R"({"accelerator":17})",
                     "invalid args `accelerator` for command `live_set_shortcut`: invalid type: integer `17`, "
                     "expected a string"},
        // unsigned 32-bit
        ArgumentCase{"NegativeCount", "live_set_needs_count", R"({"count":-1})",
                     "invalid args `count` for command `live_set_needs_count`: invalid value: integer `-1`, expected "
                     "an unsigned 32-bit integer"},
        ArgumentCase{"FractionalCount", "live_set_needs_count", R"({"count":1.5})",
                     "invalid args `count` for command `live_set_needs_count`: invalid type: floating point `1.5`, "
                     "expected an unsigned 32-bit integer"},
        ArgumentCase{"CountBeyond32Bits", "live_set_needs_count", R"({"count":4294967296})",
                     "invalid args `count` for command `live_set_needs_count`: invalid value: integer `4294967296`, "
                     "expected an unsigned 32-bit integer"},
        ArgumentCase{"ZeroCount", "live_set_needs_count", R"({"count":0})", nullptr},
        ArgumentCase{"CountAsText", "live_set_needs_count", R"({"count":"3"})",
                     "invalid args `count` for command `live_set_needs_count`: invalid type: string, expected an "
                     "unsigned 32-bit integer"},
        // unsigned 64-bit sizes
        ArgumentCase{"NegativeOffset", "read_ui_log_page", R"({"file":"a.log","offset":-1,"limit":10,"latest":false})",
                     "invalid args `offset` for command `read_ui_log_page`: invalid value: integer `-1`, expected an "
                     "unsigned 64-bit integer"},
        ArgumentCase{"SizeBeyond64Bits", "read_ui_log_page",
                     R"({"file":"a.log","offset":18446744073709551616,"limit":10,"latest":false})",
                     "invalid args `offset` for command `read_ui_log_page`: invalid type: floating point "
                     "`1.8446744073709552e+19`, expected an unsigned 64-bit integer"},
        // 32-bit float
        ArgumentCase{"WholeSpeed", "voice_speak", R"({"text":"hi","speed":2})", nullptr},
        ArgumentCase{"NegativeSpeedIsStillANumber", "voice_speak", R"({"text":"hi","speed":-0.5})", nullptr},
        ArgumentCase{"SpeedAsText", "voice_speak", R"({"text":"hi","speed":"fast"})",
                     "invalid args `speed` for command `voice_speak`: invalid type: string, expected a number"},
        ArgumentCase{"SpeedBeyondTheFloatRange", "voice_enqueue_speech", R"({"text":"hi","speed":1e300,"messageId":"m"})",
                     "invalid args `speed` for command `voice_enqueue_speech`: invalid value: floating point `1e+300`, "
                     "expected a number within the 32-bit range"},
        // optional values and lists of strings
        ArgumentCase{"AbsentPath", "live_open_main", "{}", nullptr},
        ArgumentCase{"NullPath", "live_open_main", R"({"path":null})", nullptr},
        ArgumentCase{"GivenPath", "live_open_main", R"({"path":"/projects/p1"})", nullptr},
        ArgumentCase{"PathOfWrongType", "live_open_main", R"({"path":false})",
                     "invalid args `path` for command `live_open_main`: invalid type: boolean `false`, expected a "
                     "string"},
        ArgumentCase{"EveryOptionAbsent", "voice_start_auto_monitoring", "{}", nullptr},
        ArgumentCase{"EveryOptionNull", "voice_start_auto_monitoring",
                     R"({"inputDeviceName":null,"languages":null,"language":null,"vocabulary":null,"pauseMs":null,"continuers":null})",
                     nullptr},
        ArgumentCase{"EveryOptionGiven", "voice_start_auto_monitoring",
                     R"({"inputDeviceName":"USB","languages":["en","ru"],"language":"en","vocabulary":"Quorbital",)"
                     R"("pauseMs":3000,"continuers":[]})",
                     nullptr},
        ArgumentCase{"NegativePause", "voice_start_auto_monitoring", R"({"pauseMs":-5})",
                     "invalid args `pauseMs` for command `voice_start_auto_monitoring`: invalid value: integer `-5`, "
                     "expected an unsigned 32-bit integer"},
        ArgumentCase{"ListWithANumber", "voice_start_auto_monitoring", R"({"continuers":["and",1]})",
                     "invalid args `continuers` for command `voice_start_auto_monitoring`: invalid type: integer `1`, "
                     "expected a string"},
        ArgumentCase{"TextForList", "voice_stop_recording_and_transcribe", R"({"languages":"en"})",
                     "invalid args `languages` for command `voice_stop_recording_and_transcribe`: invalid type: string, "
                     "expected a list"},
        // records
        ArgumentCase{"CompleteLabels", "set_native_labels", kLabelsComplete.c_str(), nullptr},
        ArgumentCase{"LabelsWithAnExtraMember", "set_native_labels", kLabelsExtraMember.c_str(), nullptr},
        ArgumentCase{"LabelsMissingQuit", "set_native_labels", kLabelsMissingQuit.c_str(),
                     "invalid args `labels` for command `set_native_labels`: missing field `quitApp`"},
        ArgumentCase{"LabelsWithADuplicate", "set_native_labels", kLabelsDuplicateAbout.c_str(),
                     "invalid args `labels` for command `set_native_labels`: duplicate field `about`"},
        ArgumentCase{"LabelOfWrongType", "set_native_labels", kLabelsNumberAbout.c_str(),
                     "invalid args `labels` for command `set_native_labels`: invalid type: integer `5`, expected a "
                     "string in field `about`"},
        ArgumentCase{"LabelsAsList", "set_native_labels", R"({"labels":[]})",
                     "invalid args `labels` for command `set_native_labels`: invalid type: list, expected an object"},
        ArgumentCase{"PreferencesWithDefaults", "set_background_notification_preferences",
                     R"({"preferences":{"soundEnded":true,"unknown":1}})", nullptr},
        ArgumentCase{"PreferenceOfWrongType", "set_background_notification_preferences",
                     R"({"preferences":{"system":"off"}})",
                     "invalid args `preferences` for command `set_background_notification_preferences`: invalid "
                     "type: string, expected a boolean in field `system`"},
        ArgumentCase{"PreferenceGivenTwice", "set_background_notification_preferences",
                     R"({"preferences":{"system":true,"system":false}})",
                     "invalid args `preferences` for command `set_background_notification_preferences`: duplicate "
                     "field `system`"},
        ArgumentCase{"ContextsWithOptionalFields", "sync_background_agent_notifications",
                     R"({"contexts":[{"profileId":"p","endpoint":"https://a.example","token":"t","teamId":null},)"
                     R"({"profileId":"q","endpoint":"https://b.example","token":"u","name":"B","teamId":"team"}]})",
                     nullptr},
        ArgumentCase{"ContextWithoutToken", "sync_background_agent_notifications",
                     R"({"contexts":[{"profileId":"p","endpoint":"https://a.example"}]})",
                     "invalid args `contexts` for command `sync_background_agent_notifications`: missing field `token`"},
        ArgumentCase{"ContextWithDuplicateInASecondElement", "sync_background_agent_notifications",
                     R"({"contexts":[{"profileId":"p","endpoint":"e","token":"t"},)"
                     R"({"profileId":"q","endpoint":"e","token":"t","token":"u"}]})",
                     "invalid args `contexts` for command `sync_background_agent_notifications`: duplicate field "
                     "`token`"},
        ArgumentCase{"ContextNameOfWrongType", "sync_background_agent_notifications",
                     R"({"contexts":[{"profileId":"p","endpoint":"e","token":"t","name":5}]})",
                     "invalid args `contexts` for command `sync_background_agent_notifications`: invalid type: "
                     "integer `5`, expected a string in field `name`"},
        // a member no argument asks for may repeat keys inside it
        ArgumentCase{"DuplicateInsideAnIgnoredMember", "set_background_notification_preferences",
                     R"({"other":{"x":1,"x":2},"preferences":{"system":true}})", nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- shared objects ----

TEST_F(DispatcherTest, MissingSharedObjectNamesTheParameterAndTheCommand) {
  ServiceRegistry empty;
  // A dispatcher of its own with nothing registered, sharing the fixture's application and
  // runtime.
  Dispatcher dispatcher(empty, app_, runtime_);
  struct Case {
    const char* command;
    const char* args;
    const char* error;
  };
  // The voice_speak row has two faults, a missing service and a speed given as text. The missing
  // service is the one reported.
  for (const auto& test : std::array<Case, 5>{{
           {"voice_cancel_turn", "{}", "state not managed for field `service` on command `voice_cancel_turn`"},
           {"service_status", "{}", "state not managed for field `service` on command `service_status`"},
           // the shared object is read before the keyed arguments
           {"sync_background_agent_notifications", "{}",
            "state not managed for field `state` on command `sync_background_agent_notifications`"},
           {"voice_speak", R"({"speed":"fast"})", "state not managed for field `service` on command `voice_speak`"},
           {"service_check_for_updates", "{}",
            "state not managed for field `service` on command `service_check_for_updates`"},
       }}) {
    auto answer = call(dispatcher, test.command, test.args);
    ASSERT_TRUE(answer.handled) << test.command;
    // The first part asks whether an answer came, the second whether it is an error. Both must
    // hold before error() may be read.
    ASSERT_TRUE(answer.value && !*answer.value) << test.command;
    EXPECT_EQ(answer.value->error(), test.error);
  }
  // A command that needs no shared object still works with the empty registry, so the check is
  // made for each command and not for the dispatcher as a whole.
  auto without_objects = call(dispatcher, "voice_recognition_device", "{}");
  ASSERT_TRUE(without_objects.value);
  ASSERT_TRUE(*without_objects.value);
  // Two dereferences lead through the optional and the Result to the JSON value.
  EXPECT_EQ((**without_objects.value)["backend"], "CPU");
}

TEST_F(DispatcherTest, DuckedFlagFollowsTheCommandAndKeepsItsValueOnBadArguments) {
  // The registry hands out the instance that the commands use, so the test sees their effect on it
  // directly.
  auto voice = registry_.get<VoiceAudioService>();
  ASSERT_FALSE(voice->speech_ducked());

  auto on = call("voice_set_speech_ducked", R"({"ducked":true})");
  ASSERT_TRUE(*on.value);
  EXPECT_TRUE(voice->speech_ducked());

  // Text, a missing key and the number 0 are all refused; none is converted to false. The flag was
  // set to true before, so a body that ran with a default would show.
  for (const char* args : {R"({"ducked":"false"})", "{}", R"({"ducked":0})"}) {
    auto refused = call("voice_set_speech_ducked", args);
    EXPECT_FALSE(*refused.value) << args;
    EXPECT_TRUE(voice->speech_ducked()) << args;
  }

  auto off = call("voice_set_speech_ducked", R"({"ducked":false})");
  ASSERT_TRUE(*off.value);
  EXPECT_FALSE(voice->speech_ducked());
}

TEST_F(DispatcherTest, RegistryKeepsTheFirstInstance) {
  auto first = registry_.get<VoiceAudioService>();
  auto second = std::make_shared<VoiceAudioService>();
  // A second object of the same type is turned down with false and does not replace the first, on
  // which running commands may already rely.
  EXPECT_FALSE(registry_.manage(second));

  // Shows through a command, and not just through the registry, which of the two instances is in
  // use.
  ASSERT_TRUE(*call("voice_set_speech_ducked", R"({"ducked":true})").value);
  EXPECT_TRUE(first->speech_ducked());
  EXPECT_FALSE(second->speech_ducked());
  EXPECT_EQ(registry_.get<VoiceAudioService>(), first);
}

// ---- bodies that fail and run elsewhere ----

Result<void> throws_runtime_error() { throw std::runtime_error("the disk is on fire"); }
// An int is not a std::exception and has no text to pass on, so the dispatcher has to make up a
// message, which names the command.
Result<void> throws_something_else() { throw 42; }
Result<std::string> echo(const std::string& text) { return text; }

// The blocking body takes no arguments, so the test reaches it through these two globals. The test
// fills them before it dispatches, and anew each time, because a promise can be fulfilled once.
std::promise<void> slow_release;
std::shared_future<void> slow_released;

// Holds its pool thread until the test gives the signal, which makes it the slower call for
// certain and not by a guessed delay.
Result<std::string> wait_for_release() {
  slow_released.wait();
  return std::string("slow");
}

// Built on first use and kept until the program ends, so a dispatcher can go on referring to it.
// The rows put the same throwing body into all three modes, as an exception travels a different
// way in each.
const std::array<CommandSpec, 6>& failing_table() {
  static const std::array<CommandSpec, 6> table{{
      {"throwing_sync", CommandMode::sync, body(throws_runtime_error)},
      {"throwing_pool", CommandMode::async_pool, body(throws_runtime_error)},
      {"throwing_task", CommandMode::async_task, body(throws_runtime_error)},
      {"throwing_other", CommandMode::sync, body(throws_something_else)},
      {"echo_in_pool", CommandMode::async_pool, body(echo, key<std::string>("text"))},
      {"slow_in_pool", CommandMode::async_pool, body(wait_for_release)},
  }};
  return table;
}

TEST_F(DispatcherTest, ThrowingBodiesAnswerWithTheFailureAndLeaveOtherCallsAlone) {
  // The fourth argument replaces the usual command table, so just the six names above are known
  // here.
  Dispatcher dispatcher(registry_, app_, runtime_, failing_table());
  struct Case {
    const char* command;
    const char* error;
  };
  // A std::exception answers with its own text in each mode; the value of another type gets the
  // general sentence.
  for (const auto& test : std::array<Case, 4>{{
           {"throwing_sync", "the disk is on fire"},
           {"throwing_pool", "the disk is on fire"},
           {"throwing_task", "the disk is on fire"},
           {"throwing_other", "`throwing_other` failed unexpectedly."},
       }}) {
    auto answer = call(dispatcher, test.command, "{}");
    ASSERT_TRUE(answer.handled) << test.command;
    ASSERT_TRUE(answer.value && !*answer.value) << test.command;
    EXPECT_EQ(answer.value->error(), test.error);
  }
  // Goes through the pool after one of its bodies has thrown, to show that the pool still takes
  // work.
  auto after = call(dispatcher, "echo_in_pool", R"({"text":"still here"})");
  ASSERT_TRUE(*after.value);
  EXPECT_EQ(after.value->value(), json("still here"));
}

TEST_F(DispatcherTest, AsyncAnswersArriveInCompletionOrder) {
  Dispatcher dispatcher(registry_, app_, runtime_, failing_table());
  // A new promise for each run: a repeated run would otherwise start with the signal already
  // given.
  slow_release = std::promise<void>();
  // Shared, because get_future may be called once per promise. This has to be done before the
  // dispatch below, as the body reads the global from its own thread.
  slow_released = slow_release.get_future().share();

  std::mutex order_mutex;
  std::vector<std::string> order;
  std::promise<void> slow_answered;
  // Called from the test's thread and from the thread that answers the slow call, hence the lock.
  auto record = [&](std::string what) {
    std::lock_guard lock(order_mutex);
    order.push_back(std::move(what));
  };
  // Dispatched directly, since the call helper would wait for the answer, and that cannot come
  // before the release further down.
  ASSERT_TRUE(dispatcher.dispatch({"slow_in_pool", "{}", false}, [&](Result<json> value) {
    record(value ? value.value().get<std::string>() : value.error());
    slow_answered.set_value();
  }));
  // Has to be answered while the slow body still holds its thread, so the pool needs at least two
  // threads for this test to pass.
  auto fast = call(dispatcher, "echo_in_pool", R"({"text":"fast"})");
  ASSERT_TRUE(*fast.value);
  // Recorded before the release, which fixes the expected order: the slow answer cannot come
  // earlier than the signal.
  record(fast.value->value().get<std::string>());

  slow_release.set_value();
  auto slow_done = slow_answered.get_future();
  // The slow callback records before it fulfils this promise. Once the wait succeeds both entries
  // are in place and the list can be read without the lock.
  ASSERT_EQ(slow_done.wait_for(kDeadlockGuard), std::future_status::ready);
  // The slow call was dispatched first but comes second, so answers are not held back to keep the
  // order of the calls.
  EXPECT_EQ(order, (std::vector<std::string>{"fast", "slow"}));
}

}  // namespace
}  // namespace qb
