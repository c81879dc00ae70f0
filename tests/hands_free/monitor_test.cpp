// The hands-free monitor through a private PulseAudio: what the speakers play the test
// microphone hears, recognized with a generated Whisper model.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "../voice/generated_whisper_model.hpp"
#include "../voice/private_sound_server.hpp"
#include "../voice/speech_audio.hpp"
#include "voice_audio/voice_audio_service.hpp"
#include "voice_models/model_store.hpp"

namespace qb {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace vm = voice_models;
using Json = nlohmann::ordered_json;

// Keeps every event and lets a test wait for one.
class EventLog final : public AppHandle {
 public:
  explicit EventLog(fs::path data) : data_(std::move(data)) {}
  // Runs on the service's threads while the test waits on its own, so the list changes only under
  // the lock and each event wakes the waiters.
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload});
    changed_.notify_all();
  }
  // Addressed events are dropped; story() and wait_for() see only what goes through emit().
  void emit_to(std::string_view, std::string_view, const Json&) override {}
  Result<fs::path> app_data_dir() const override { return data_; }
  void exit(int) override {}

  // "state:speech", "partial", "final", "error", in order.
  std::vector<std::string> story() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines;
    for (const auto& [event, payload] : events_) lines.push_back(line(event, payload));
    return lines;
  }
  // Counts from the start of the log, which is never cleared. An event that has already arrived
  // satisfies the wait at once, and waiting for a repeat needs its overall number, such as 2 for
  // the second "state:listening".
  bool wait_for(const std::string& wanted, std::size_t occurrence = 1, std::chrono::milliseconds limit = 60s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      std::size_t seen = 0;
      for (const auto& [event, payload] : events_) seen += line(event, payload) == wanted ? 1 : 0;
      return seen >= occurrence;
    });
  }
  // Hands out a copy of the newest payload, so it stays valid while more events are added.
  std::optional<Json> last(std::string_view event) {
    std::lock_guard lock(mutex_);
    for (auto it = events_.rbegin(); it != events_.rend(); ++it) {
      if (it->first == event) return it->second;
    }
    return std::nullopt;
  }

 private:
  // Whatever is not a state event is read as a transcript. It counts as "error" only when it
  // belongs to no utterance; a recognition that failed for a numbered utterance still shows as
  // "final" or "partial".
  static std::string line(const std::string& event, const Json& payload) {
    if (event == kAutoSpeechStateEvent) return "state:" + payload["state"].get<std::string>();
    if (!payload["error"].is_null() && payload["utteranceId"].is_null()) return "error";
    return payload["isFinal"].get<bool>() ? "final" : "partial";
  }

  fs::path data_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, Json>> events_;
};

class HandsFreeMonitor : public testing::Test {
 protected:
  // Builds everything the monitor looks up when it starts: a private sound server, a generated
  // model, a table entry that matches that file, and a selection naming it.
  void SetUp() override {
    if (!testing_support::run_command("command -v pulseaudio >/dev/null")) GTEST_SKIP() << "pulseaudio is not installed";
    server_ = std::make_unique<testing_support::PrivateSoundServer>(directory_.path() / "pulse");
    ASSERT_TRUE(server_->ready());
    const fs::path model = root() / "whisper-tiny-multilingual" / "model.bin";
    fs::create_directories(model.parent_path());
    ASSERT_TRUE(testing_support::write_whisper_model(model));
    auto digest = vm::sha256_file(model);
    ASSERT_TRUE(digest);
    digest_ = *digest;
    // Starts from the built-in entry and replaces only what describes the file. Size and digest
    // have to be those of the generated model, whose bytes differ from the published one.
    whisper_[0] = vm::builtin_voice_models().whisper[0];
    whisper_[0].file_name = "model.bin";
    whisper_[0].size = fs::file_size(model);
    whisper_[0].sha256 = digest_;
    table_ = vm::builtin_voice_models();
    table_.whisper = whisper_;
    ASSERT_TRUE(vm::write_selection(table_, root(), {"whisper-tiny-multilingual", "sherpa-piper-ryan-us-medium-int8"}));
    service_ = make_service(true);
    phrase_ = directory_.path() / "phrase.wav";
    ASSERT_TRUE(testing_support::speak_to_wav(phrase_, "Please open the project settings and run all the tests"));
  }
  // GoogleTest also runs this after a skipped or failed SetUp, when there may be no service yet.
  // The monitor has to stop here because events_, which it emits into, is declared after service_
  // and so destroyed before it.
  void TearDown() override {
    if (service_) (void)service_->stop_auto_monitoring();
  }

  fs::path root() const { return directory_.path() / "data" / "voice-models"; }
  std::shared_ptr<VoiceAudioService> make_service(bool echo_cancellation) {
    // The shared_ptr has an empty owner and merely points at table_, which is declared before
    // service_ and so outlives the fixture's hold on it. Changes to table_ made after this call
    // are visible to the service.
    return std::make_shared<VoiceAudioService>(VoiceServiceOptions{
        std::shared_ptr<const vm::VoiceModelTable>(std::shared_ptr<void>(), &table_), {}, echo_cancellation});
  }
  Result<std::uint64_t> start() {
    // A base pause of 1000 ms is the shortest that Endpointing allows, so a turn ends soon after
    // the phrase does.
    return service_->start_auto_monitoring(events_, root(), std::nullopt, {"en"}, std::nullopt, std::nullopt,
                                           voice_endpointing::Endpointing(1000, {}));
  }
  // Blocks until the phrase has been played. Tests that must act in the middle of it call this
  // from a thread of their own. A failed ASSERT leaves only this function, not the calling test.
  void play_phrase() { ASSERT_TRUE(server_->play(phrase_)); }
  // A recognition model of the real tiny model's shape, which recognizes about as slowly.
  void use_tiny_model() {
    // Overwrites the model in place, so the selection written by SetUp still holds; size and
    // digest must follow the new contents. Call it before start().
    const fs::path model = root() / "whisper-tiny-multilingual" / "model.bin";
    ASSERT_TRUE(testing_support::write_whisper_model(model, testing_support::tiny_whisper_shape()));
    auto digest = vm::sha256_file(model);
    ASSERT_TRUE(digest);
    digest_ = *digest;
    whisper_[0].size = fs::file_size(model);
    whisper_[0].sha256 = digest_;
  }

  // The first member of the fixture, hence destroyed last, after the sound server and the service
  // that use files below it. The process id keeps test programs running side by side apart.
  struct Folder {
    Folder() : path_(fs::temp_directory_path() / ("qb-hands-free-" + std::to_string(::getpid()))) {
      fs::create_directories(path_);
    }
    ~Folder() {
      // The overload with an error code does not throw, as a destructor must not.
      std::error_code ignored;
      fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    fs::path path_;
  } directory_;
  std::unique_ptr<testing_support::PrivateSoundServer> server_;
  std::array<vm::WhisperModelDefinition, 1> whisper_{};
  vm::VoiceModelTable table_{};
  std::string digest_;
  std::shared_ptr<VoiceAudioService> service_;
  EventLog events_{directory_.path() / "data"};
  fs::path phrase_;
};

TEST_F(HandsFreeMonitor, APlayedPhraseBecomesOneTurnAndThenItIsDeafUntilResumed) {
  auto id = start();
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(*id, 1u);
  ASSERT_TRUE(events_.wait_for("state:listening"));
  play_phrase();
  ASSERT_TRUE(events_.wait_for("final")) << testing::PrintToString(events_.story());
  // The first "state:listening" came from the start; the second shows that the monitor went back
  // to it after the turn.
  ASSERT_TRUE(events_.wait_for("state:listening", 2));

  auto story = events_.story();
  const auto speech = std::find(story.begin(), story.end(), "state:speech");
  const auto transcribing = std::find(story.begin(), story.end(), "state:transcribing");
  const auto final = std::find(story.begin(), story.end(), "final");
  ASSERT_NE(speech, story.end());
  EXPECT_LT(speech, transcribing);
  // Nothing may come between the start of the final pass and its result, so a late partial would
  // fail here.
  EXPECT_EQ(final, transcribing + 1);
  // Holds for an empty range too: a phrase that ends before any partial pass is finished is fine.
  EXPECT_TRUE(std::all_of(speech + 1, transcribing, [](const std::string& line) { return line == "partial"; }));
  const Json transcript = *events_.last(kAutoTranscriptEvent);
  EXPECT_EQ(transcript["monitorId"], 1);
  EXPECT_EQ(transcript["utteranceId"], 1);
  // The generated model may recognize something or report an error, and both are accepted; the
  // language is present only in the first case.
  if (transcript["error"].is_null()) {
    // The payload keeps its insertion order, so this checks that the language is the sixth key.
    EXPECT_EQ(std::string(std::next(transcript.begin(), 5).key()), "language");
  } else {
    EXPECT_FALSE(transcript.contains("language"));
  }

  play_phrase();
  // The phrase is already over by now; the half second leaves room for an event that is still on
  // its way.
  std::this_thread::sleep_for(500ms);
  story = events_.story();
  EXPECT_EQ(std::count(story.begin(), story.end(), "state:speech"), 1) << "deaf until resumed";
  auto again = start();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, 1u) << "a running monitor is resumed with its id";
  play_phrase();
  EXPECT_TRUE(events_.wait_for("state:speech", 2));
}

TEST_F(HandsFreeMonitor, StoppingDuringTheFinalPassCancelsItsTranscript) {
  // The slower model keeps the final pass running long enough for the stop to arrive during it.
  use_tiny_model();
  auto started = start();
  ASSERT_TRUE(started) << started.error();
  ASSERT_TRUE(events_.wait_for("state:listening"));
  // The player drains the speakers' buffer after the last sample: the final pass may begin first.
  std::thread player([this] { play_phrase(); });
  // Kept and asserted only after the join: leaving the test here with the player still joinable
  // would terminate the whole program.
  const bool transcribing = events_.wait_for("state:transcribing");
  ASSERT_TRUE(service_->stop_auto_monitoring());
  player.join();
  ASSERT_TRUE(transcribing);
  const auto story = events_.story();
  EXPECT_EQ(std::count(story.begin(), story.end(), "final"), 0) << testing::PrintToString(story);
  EXPECT_EQ(story.back(), "state:stopped");
}

TEST_F(HandsFreeMonitor, PausingDiscardsTheUtteranceInProgress) {
  ASSERT_TRUE(start());
  std::thread player([this] { play_phrase(); });
  ASSERT_TRUE(events_.wait_for("state:speech"));
  ASSERT_TRUE(service_->set_auto_monitoring_paused(true));
  player.join();
  ASSERT_TRUE(events_.wait_for("state:paused"));
  // Longer than the 1000 ms that end a turn, so an utterance that had survived the pause would
  // have reached transcription by now.
  std::this_thread::sleep_for(1500ms);
  auto story = events_.story();
  EXPECT_EQ(std::count(story.begin(), story.end(), "final"), 0);
  EXPECT_EQ(std::count(story.begin(), story.end(), "state:transcribing"), 0);
}

TEST_F(HandsFreeMonitor, AnUnpluggedMicrophoneEndsTheMonitorAndANewStartGetsTheNextId) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(events_.wait_for("state:listening"));
  ASSERT_TRUE(server_->unplug_microphone());
  // The lost microphone is reported without an utterance id, which is why line() names it "error".
  ASSERT_TRUE(events_.wait_for("error", 1, 10s)) << testing::PrintToString(events_.story());
  ASSERT_TRUE(events_.wait_for("state:stopped", 1, 5s));
  const Json error = *events_.last(kAutoTranscriptEvent);
  EXPECT_TRUE(error["error"].get<std::string>().starts_with("Microphone capture stopped unexpectedly: "));
  EXPECT_EQ(error["text"], "");
  EXPECT_TRUE(error["isFinal"].get<bool>());
  EXPECT_FALSE(error.contains("language"));
  // A worker that ended by itself is reported to the next caller, unlike a monitor that was
  // stopped on request, for which the same call succeeds with nothing to do.
  auto paused = service_->set_auto_monitoring_paused(true);
  ASSERT_FALSE(paused);
  EXPECT_EQ(paused.error(), "The automatic speech recognition worker stopped unexpectedly.");

  // The new microphone has to be the default source, because start() names no device.
  ASSERT_TRUE(server_->add_microphone("qb_microphone", testing_support::kMicrophoneName));
  ASSERT_TRUE(testing_support::run_command("pactl set-default-source qb_microphone"));
  auto replaced = start();
  ASSERT_TRUE(replaced) << replaced.error();
  // The dead monitor is replaced and not resumed, so the id moves on; a running one would have
  // kept id 1.
  EXPECT_EQ(*replaced, 2u);
}

TEST_F(HandsFreeMonitor, CancellingTheTurnStopsTheMonitorAndASecondCancelFindsNothing) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(events_.wait_for("state:listening"));
  ASSERT_TRUE(service_->cancel_turn());
  EXPECT_TRUE(events_.wait_for("state:stopped", 1, 2s));
  // Succeeds with nothing left to cancel, so callers need not know whether a turn is active.
  ASSERT_TRUE(service_->cancel_turn());
  EXPECT_TRUE(service_->set_auto_monitoring_paused(false)) << "no monitor: nothing to do";
}

TEST_F(HandsFreeMonitor, CancellingTheTurnDropsAPushToTalkRecording) {
  ASSERT_TRUE(service_->start_recording(std::nullopt));
  ASSERT_TRUE(service_->cancel_turn());
  auto stopped = service_->stop_recording();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "There is no active voice recording to transcribe.");
  // Starting again proves that the cancel released the device and did not just forget the
  // recording.
  EXPECT_TRUE(service_->start_recording(std::nullopt)) << "the microphone is free again";
  EXPECT_TRUE(service_->cancel_turn());
}

TEST_F(HandsFreeMonitor, AStartWithoutTheSelectedModelIsRefusedAndUsesNoId) {
  // SetUp has written a selection that names this model, so the selection stays valid while its
  // file is gone.
  fs::remove(root() / "whisper-tiny-multilingual" / "model.bin");
  auto id = start();
  ASSERT_FALSE(id);
  EXPECT_TRUE(id.error().starts_with("The selected local speech recognition model is unavailable at ")) << id.error();
}

// The monitor while the program speaks: a generated voice says ten seconds of recorded speech as
// the selected Piper voice, and the speech detector a hands-free user has is installed.
class HandsFreeMonitorEcho : public HandsFreeMonitor {
 protected:
  void SetUp() override {
    HandsFreeMonitor::SetUp();
    // A skip or failed ASSERT in the base SetUp only returns from that function, so it has to be
    // checked here before its results are used.
    if (IsSkipped() || HasFatalFailure()) return;
    const fs::path voice = root() / "sherpa-piper-ryan-us-medium-int8";
    fs::create_directories(voice);
    const fs::path generated = QB_ANSWER_VOICE;
    // The generated files take the names of the selected voice, under which the service looks for
    // them.
    fs::copy_file(generated / "model.onnx", voice / "en_US-ryan-medium.onnx");
    fs::copy_file(generated / "model.onnx.json", voice / "en_US-ryan-medium.onnx.json");
    fs::copy_file(generated / "tokens.txt", voice / "tokens.txt");
    // The service already exists but reads table_ through a pointer, so it sees the new size.
    table_.speech_detector.size = fs::file_size(QB_SILERO_MODEL);
    fs::create_directories(root() / "speech-detector");
    fs::copy_file(QB_SILERO_MODEL, root() / "speech-detector" / table_.speech_detector.file_name);
  }
  // The answer thread uses service_ and writes answered_, and a failed ASSERT may have left it
  // running, so it is joined before anything is stopped. After wait_for_answer() it is no longer
  // joinable.
  void TearDown() override {
    if (answer_.joinable()) answer_.join();
    HandsFreeMonitor::TearDown();
    if (service_) (void)service_->shutdown();
  }

  // Speaks the answer on a thread of its own, as the speech command does beside the monitor.
  void speak_answer() {
    // answered_ is written on this thread without a lock, so it may be read only after the join in
    // wait_for_answer().
    answer_ = std::thread([this] { answered_ = service_->speak(root(), "Here is the answer.", 1.0F); });
  }
  void wait_for_answer() {
    answer_.join();
    ASSERT_TRUE(answered_) << answered_.error();
  }
  std::size_t count(const std::string& line) {
    const auto story = events_.story();
    return static_cast<std::size_t>(std::count(story.begin(), story.end(), line));
  }

  std::thread answer_;
  Result<void> answered_;
};

// A new canceller learns the echo path within the first seconds of the answer (the monitor is
// paused meanwhile, as at the start of an answer); from then on the rest is taken out.
TEST_F(HandsFreeMonitorEcho, TheProgramsOwnAnswerIsNotHeardAsTheUsersSpeech) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(events_.wait_for("state:listening"));
  ASSERT_TRUE(service_->set_auto_monitoring_paused(true));
  speak_answer();
  // Three of the ten seconds are for learning; the other seven are played to a listening monitor.
  std::this_thread::sleep_for(3s);
  ASSERT_TRUE(service_->set_auto_monitoring_paused(false));
  ASSERT_TRUE(events_.wait_for("state:listening", 2));
  wait_for_answer();
  // Outlasts the pause that ends a turn, so a turn begun by the last words would also show up.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(count("state:speech"), 0u) << testing::PrintToString(events_.story());
  EXPECT_EQ(count("final"), 0u);
  EXPECT_EQ(count("partial"), 0u);
}

TEST_F(HandsFreeMonitorEcho, WithoutTheCancellerTheAnswerStartsATurn) {
  // The counterpart of the test above: if the bare answer did not start a turn, silence with the
  // canceller would prove nothing. The service is replaced before start(), so no monitor runs on
  // the old one.
  service_ = make_service(false);
  ASSERT_TRUE(start());
  ASSERT_TRUE(events_.wait_for("state:listening"));
  speak_answer();
  EXPECT_TRUE(events_.wait_for("state:speech", 1, 15s)) << testing::PrintToString(events_.story());
  wait_for_answer();
}

TEST_F(HandsFreeMonitorEcho, APhraseSpokenOverTheAnswerIsStillHeard) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(events_.wait_for("state:listening"));
  speak_answer();
  // Gives the canceller time to adapt, while most of the answer is still to come when the phrase
  // starts.
  std::this_thread::sleep_for(3s);
  play_phrase();
  EXPECT_TRUE(events_.wait_for("state:speech", 1, 5s)) << testing::PrintToString(events_.story());
  wait_for_answer();
  EXPECT_TRUE(events_.wait_for("final", 1, 30s)) << testing::PrintToString(events_.story());
}

// The exit handler's shutdown while the program answers and the monitor listens: the answer and
// the monitor end at once.
TEST_F(HandsFreeMonitorEcho, QuittingMidAnswerEndsTheAnswerAndTheMonitorWithinTwoSeconds) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(events_.wait_for("state:listening"));
  speak_answer();
  // About eight seconds of the answer remain, so it cannot end by itself within the two seconds
  // allowed below.
  std::this_thread::sleep_for(2s);
  const auto quit = std::chrono::steady_clock::now();
  EXPECT_TRUE(service_->shutdown());
  // Expects a success: an answer cut off by the shutdown is not reported as an error. The time is
  // taken after this join and thus covers the speaking thread too.
  wait_for_answer();
  EXPECT_LT(std::chrono::steady_clock::now() - quit, 2s);
  EXPECT_EQ(events_.story().back(), "state:stopped");
}

}  // namespace
}  // namespace qb
