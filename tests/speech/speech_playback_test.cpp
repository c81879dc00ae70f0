// Spoken answers through a private PulseAudio (48 kHz stereo null sink whose monitor is
// recorded): one-shot speech, the speech queue and their stops, with the generated voices.

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/threads.hpp"
#include "file_test_support.hpp"
#include "private_sound_server.hpp"
#include "scoped_environment.hpp"
#include "speech_models.hpp"
#include "voice_audio/recorded_audio.hpp"
#include "voice_audio/voice_audio_service.hpp"
#include "voice_models/model_store.hpp"

namespace qb {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_files::TemporaryDirectory;
using testing_support::PrivateSoundServer;

// The events the queue sent, in arrival order.
class EventLog {
 public:
  // The returned function holds this log's address, so the log must outlive each service that was
  // given it. The lock lets the service send from its own threads while a test reads.
  voice_output::SpeechEventSink sink() {
    return [this](const nlohmann::ordered_json& event) {
      std::lock_guard lock(mutex_);
      events_.push_back(event);
      changed_.notify_all();
    };
  }
  // Waits until `count` events arrived (or 20 s passed); all of them.
  std::vector<nlohmann::ordered_json> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    // The condition is checked under the lock, so an event that arrived before the wait is not
    // missed. After a timeout the result is shorter than count, and it can also be longer, so
    // tests compare its size or contents.
    changed_.wait_for(lock, 20s, [&] { return events_.size() >= count; });
    return events_;
  }
  std::vector<nlohmann::ordered_json> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  // Guards events_; readers get copies, which they can use without the lock.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<nlohmann::ordered_json> events_;
};

nlohmann::ordered_json event(const std::string& id, const std::string& status) {
  // The last argument is left empty because these events are for chunks that did not fail.
  return voice_output::speech_queue_event(id, status, std::nullopt);
}

// Records the speakers' monitor as 48 kHz mono float samples while it lives.
class MonitorRecording {
 public:
  // Starts parec, which writes bare samples to the file in the format stop() reads back. Sound
  // played before the constructor returns may be missing from the recording.
  explicit MonitorRecording(fs::path file) : file_(std::move(file)) {
    std::vector<std::string> arguments{"parec", "--device=" + std::string(testing_support::kSpeakerSink) + ".monitor",
                                       "--format=float32le", "--rate=48000", "--channels=1", "--raw",
                                       "--latency-msec=10", file_.string()};
    std::vector<char*> argv;
    // The pointers lead into the strings of arguments, so that vector must stay unchanged until
    // the process is started. The list has to end with a null pointer.
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // A failed start leaves -1, which stop() checks for: kill with -1 would signal every process
    // the test may signal.
    if (posix_spawnp(&pid_, "parec", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    // The spawn returns before parec has connected, so it gets time to begin recording.
    std::this_thread::sleep_for(300ms);
  }
  ~MonitorRecording() { stop(); }

  // Ends the recording and reads the file. A second call, such as the destructor's after a test
  // has stopped it, finds no process and only reads the file again.
  std::vector<float> stop() {
    if (pid_ > 0) {
      // Lets the last sound pass through the server and parec before the interrupt.
      std::this_thread::sleep_for(200ms);
      kill(pid_, SIGINT);
      // Waiting for the exit makes sure that the file is complete before it is read, and leaves no
      // zombie process.
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    // The file has no header, so it is read four bytes at a time; an incomplete sample at the end
    // is dropped.
    std::ifstream in(file_, std::ios::binary);
    std::vector<float> samples;
    float value = 0;
    while (in.read(reinterpret_cast<char*>(&value), sizeof value)) samples.push_back(value);
    return samples;
  }

 private:
  fs::path file_;
  pid_t pid_ = -1;
};

// Pearson correlation of `expected` with `recorded` shifted by `offset` samples, over their overlap.
double correlation_at(const std::vector<float>& recorded, const std::vector<float>& expected, std::ptrdiff_t offset) {
  // The means are not subtracted, as audio swings around zero. Dividing by both energies makes
  // volume irrelevant: a recording at half the level still gives 1.
  double sxy = 0, sxx = 0, syy = 0;
  for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(expected.size()); ++i) {
    const std::ptrdiff_t j = i + offset;
    // Positions outside the recording are left out of all three sums, so a part that was not
    // recorded does not lower the result.
    if (j < 0 || j >= static_cast<std::ptrdiff_t>(recorded.size())) continue;
    sxy += double(expected[static_cast<std::size_t>(i)]) * recorded[static_cast<std::size_t>(j)];
    sxx += double(expected[static_cast<std::size_t>(i)]) * expected[static_cast<std::size_t>(i)];
    syy += double(recorded[static_cast<std::size_t>(j)]) * recorded[static_cast<std::size_t>(j)];
  }
  // Silence on either side gives 0 instead of a division by zero.
  return sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : 0;
}

// The best correlation of `expected` against each place in `recorded` where sound starts after
// silence, within a few milliseconds of the alignment of the two first loud samples.
double best_correlation(const std::vector<float>& recorded, const std::vector<float>& expected) {
  // Index of the first loud sample of the expected speech, which is matched with each place where
  // the recording gets loud.
  std::size_t first = 0;
  while (first < expected.size() && std::fabs(expected[first]) < 0.01F) ++first;
  double best = 0;
  for (std::size_t start = 0; start < recorded.size(); ++start) {
    // Only a loud sample after a quiet one counts as a start; trying each offset in the recording
    // would cost a full correlation every time.
    if (std::fabs(recorded[start]) < 0.01F || (start > 0 && std::fabs(recorded[start - 1]) >= 0.01F)) continue;
    // If the expected speech gets loud at 200 and the recording at 15,000, the offset is 14,800.
    const auto aligned = static_cast<std::ptrdiff_t>(start) - static_cast<std::ptrdiff_t>(first);
    // 480 samples are 10 ms at 48 kHz, tried in both directions, because resampling and mixing can
    // move the first sample above the threshold.
    for (std::ptrdiff_t shift = -480; shift <= 480; ++shift) best = std::max(best, correlation_at(recorded, expected, aligned + shift));
    // Above 0.99 the match is good enough for the tests, so the remaining starts are skipped.
    if (best > 0.99) break;
  }
  return best;
}

// Waits until speech first reaches the speakers (a guard against a hang, not a speed check);
// whether it did.
bool speech_reaches_the_speakers(VoiceAudioService& service) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // The echo reference has no last write until the output has rendered something. A write left
  // from earlier speech would count too, so the tests use this on a service that has not spoken
  // yet.
  while (!service.echo_reference()->contents().last_write && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  return service.echo_reference()->contents().last_write.has_value();
}

// Threads of this process whose kernel name is the playback followers'.
int live_followers() {
  // Linux keeps only 15 characters of a thread's name, so the full name is first brought into the
  // form that comm shows.
  const std::string name = kernel_thread_name("quorbital-local-audio-playback");
  int count = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    // A thread may end between the listing and this open. Its line then stays empty and does not
    // match.
    std::ifstream comm(task.path() / "comm");
    std::string line;
    std::getline(comm, line);
    if (line == name) ++count;
  }
  return count;
}

class SpeechPlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ready());
    use_voice("piper-recording");
  }
  // Shuts the service down while the sound server and the folders still exist, and requires that
  // each test leaves it able to do so.
  void TearDown() override { EXPECT_TRUE(service_.shutdown()); }

  // Installs a generated Piper voice as the default selection's files.
  void use_voice(const std::string& folder) {
    const fs::path voice = models_.path() / "sherpa-piper-ryan-us-medium-int8";
    // Clears an earlier voice first, since copy_file fails when the target exists.
    fs::remove_all(voice);
    fs::create_directories(voice);
    fs::copy_file(speech_testing::kModels / folder / "model.onnx", voice / "en_US-ryan-medium.onnx");
    fs::copy_file(speech_testing::kModels / folder / "model.onnx.json", voice / "en_US-ryan-medium.onnx.json");
    fs::copy_file(speech_testing::kModels / folder / "tokens.txt", voice / "tokens.txt");
  }

  // What the recording voice says, at the sink's rate.
  static std::vector<float> spoken_at_sink_rate() {
    auto worker = voice_output::TtsWorker::start(speech_testing::piper_paths("piper-recording"));
    auto audio = worker->synthesize("Hello there.", 1.0F);
    // The shutdown takes over the worker, which must not be used afterwards; the audio was already
    // received.
    static_cast<void>(voice_output::TtsWorker::shutdown(std::move(worker).value()));
    return resample_mono(audio->samples, audio->sample_rate, 48'000);
  }

  Result<void> enqueue(const std::string& id, const std::string& text = "Hello there.") {
    return service_.enqueue_speech(events_.sink(), models_.path(), text, id, 1.0F);
  }

  // The order of the members matters. The server needs its folder first, and the service comes
  // last so that it is destroyed first, while the event log, the models and the sound server are
  // still there.
  TemporaryDirectory sound_dir_;
  PrivateSoundServer server_{sound_dir_.path(), 2};
  TemporaryDirectory models_;
  TemporaryDirectory recordings_;
  EventLog events_;
  VoiceAudioService service_;
};

TEST_F(SpeechPlayback, OneShotSpeechReachesTheSpeakersAndTheEchoReference) {
  // Made before the recording starts, so the synthesis does not add silence to it.
  const auto expected = spoken_at_sink_rate();
  MonitorRecording recording(recordings_.path() / "speak.raw");
  auto spoken = service_.speak(models_.path(), "Hello there.", 1.0F);
  ASSERT_TRUE(spoken) << spoken.error();
  const auto recorded = recording.stop();
  EXPECT_GE(best_correlation(recorded, expected), 0.99);
  const auto echo = service_.echo_reference()->contents();
  EXPECT_EQ(echo.sample_rate, 48'000U);
  // More than half a second of audio at 48 kHz has reached the echo reference.
  EXPECT_GT(echo.samples.size(), 24'000U);
}

TEST_F(SpeechPlayback, QueuedChunksPlayInOrderAndEachReportsOnce) {
  const auto expected = spoken_at_sink_rate();
  MonitorRecording recording(recordings_.path() / "queue.raw");
  for (const char* id : {"m1", "m2", "m3"}) ASSERT_TRUE(enqueue(id));
  const auto events = events_.wait_for(3);
  // Comparing the whole list checks the order, the status and that no event came twice so far.
  EXPECT_EQ(events, (std::vector<nlohmann::ordered_json>{event("m1", "completed"), event("m2", "completed"),
                                                         event("m3", "completed")}));
  const auto recorded = recording.stop();
  // The best match over all starts is taken, so this shows that the speech came through undamaged
  // at least once; the order is shown by the events.
  EXPECT_GE(best_correlation(recorded, expected), 0.99);
  // wait_for returns at the third event, so a late duplicate gets time to arrive before the count
  // is checked again.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(events_.events().size(), 3U);
}

TEST_F(SpeechPlayback, BlankTextCompletesAtOnceAndBadSpeedsAreRefused) {
  ASSERT_TRUE(enqueue("blank", "  \n "));
  // Read without waiting: the event for blank text has to be there when enqueue returns.
  EXPECT_EQ(events_.events(), (std::vector<nlohmann::ordered_json>{event("blank", "completed")}));
  // The first two lie just outside the range. NaN compares false with everything, so a check that
  // only asks for too small or too large would let it through.
  for (const float speed : {0.49F, 2.01F, std::nanf("")}) {
    auto refused = service_.enqueue_speech(events_.sink(), models_.path(), "Hi.", "x", speed);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "TTS speech speed must be between 0.5 and 2.");
    auto spoken = service_.speak(models_.path(), "Hi.", speed);
    ASSERT_FALSE(spoken);
    EXPECT_EQ(spoken.error(), "TTS speech speed must be between 0.5 and 2.");
  }
  EXPECT_TRUE(service_.speak(models_.path(), "   ", 1.0F));
  // Still only the blank chunk's event: refused requests answer by their return value, and
  // one-shot speech sends nothing to the log.
  EXPECT_EQ(events_.events().size(), 1U);
}

TEST_F(SpeechPlayback, AStopCancelsEveryChunkOnceAndTheQueuedOnesInOrder) {
  const std::vector<std::string> ids{"m1", "m2", "m3", "m4", "m5", "m6", "m7"};
  for (const auto& id : ids) ASSERT_TRUE(enqueue(id));
  // m1 plays, m2 waits in the output and m3 with the queue thread; m4 to m7 stay queued.
  std::this_thread::sleep_for(400ms);
  ASSERT_TRUE(service_.stop_speech());
  const auto events = events_.wait_for(ids.size());
  ASSERT_EQ(events.size(), ids.size());
  std::vector<std::string> order;
  for (const auto& sent : events) {
    EXPECT_EQ(sent["status"], "cancelled") << sent.dump();
    order.push_back(sent["messageId"]);
  }
  // The first three chunks are held in different places when the stop comes, so the order of their
  // events is not fixed. Only the four still queued must keep theirs.
  std::vector<std::string> queued;
  for (const auto& id : order) {
    // Comparing the ids as text works because each has a single digit.
    if (id >= "m4") queued.push_back(id);
  }
  EXPECT_EQ(queued, (std::vector<std::string>{"m4", "m5", "m6", "m7"}));
  // Sorted, the list must equal the ids, which shows that each chunk reported exactly once.
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order, ids);
  // A chunk queued after the stop plays normally.
  ASSERT_TRUE(enqueue("m8"));
  EXPECT_EQ(events_.wait_for(ids.size() + 1).back(), event("m8", "completed"));
}

TEST_F(SpeechPlayback, AStopReturnsOneShotSpeechWithinATenthOfASecond) {
  // Half speed makes the speech longer, so it is still playing when the stop comes.
  auto speaking = std::async(std::launch::async, [&] { return service_.speak(models_.path(), "Hello there.", 0.5F); });
  // Stopped while it plays: a stop during the synthesis waits for the synthesis to finish.
  ASSERT_TRUE(speech_reaches_the_speakers(service_)) << "the speech never played";
  const auto stopped_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(service_.stop_speech());
  // The wait ends as soon as speak returns; the two seconds only bound a hang, and the real limit
  // is checked below.
  ASSERT_EQ(speaking.wait_for(2s), std::future_status::ready);
  const auto returned_after = std::chrono::steady_clock::now() - stopped_at;
  // Speech that was stopped on request counts as success, not as an error.
  EXPECT_TRUE(speaking.get());
  EXPECT_LT(returned_after, 100ms);
}

TEST_F(SpeechPlayback, EachKindOfSpeechStopsTheOther) {
  auto speaking = std::async(std::launch::async, [&] { return service_.speak(models_.path(), "Hello there.", 0.5F); });
  std::this_thread::sleep_for(400ms);
  // Queueing a chunk has to end the one-shot speech, which returns as a success.
  ASSERT_TRUE(enqueue("after-speak"));
  ASSERT_EQ(speaking.wait_for(2s), std::future_status::ready);
  EXPECT_TRUE(speaking.get());
  std::this_thread::sleep_for(300ms);
  // Now the other way round: the one-shot speech has to cancel the chunk queued above, and its
  // event shows it.
  EXPECT_TRUE(service_.speak(models_.path(), "Hello there.", 2.0F));
  const auto events = events_.wait_for(1);
  EXPECT_EQ(events.front(), event("after-speak", "cancelled"));
}

TEST_F(SpeechPlayback, AnEndedTurnStopsSpeechWhenCancellingTheTranscriptionFails) {
  const std::string failure = "The local speech recognition state is unavailable.";
  VoiceServiceOptions options;
  // Makes the transcription step of cancel_turn fail on demand. The lambda refers to failure,
  // which is declared before the service and so outlives it.
  options.cancel_transcription_step = [&failure]() -> Result<void> { return fail(failure); };
  VoiceAudioService service(std::move(options));
  const std::vector<std::string> ids{"a", "b", "c"};
  for (const auto& id : ids) ASSERT_TRUE(service.enqueue_speech(events_.sink(), models_.path(), "Hello there.", id, 0.5F));
  ASSERT_TRUE(speech_reaches_the_speakers(service)) << "the first chunk never played";

  // The failure is returned, but it must not keep the speech from being stopped, as the cancelled
  // events below show.
  auto cancelled = service.cancel_turn();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), failure);
  const auto events = events_.wait_for(ids.size());
  ASSERT_EQ(events.size(), ids.size());
  // The first chunk may have just finished on a stalled machine; the ones after it never play.
  for (const auto& sent : events) {
    if (sent["messageId"] != "a") {
      EXPECT_EQ(sent["status"], "cancelled") << sent.dump();
    }
  }
  EXPECT_FALSE(service.shutdown()) << "the shutdown ends the turn the same way and answers the same failure";
}

TEST_F(SpeechPlayback, AfterTheQueueStopsNoFollowerLivesAndEveryChunkHadItsEvent) {
  for (const char* id : {"a", "b", "c"}) ASSERT_TRUE(enqueue(id));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(service_.stop_speech_queue());
  // Checked right after the return, without a pause: stopping the queue has to wait for its
  // follower threads to end.
  EXPECT_EQ(live_followers(), 0);
  // Also read without waiting, so the events must have been sent before the stop returned.
  EXPECT_EQ(events_.events().size(), 3U);
}

TEST_F(SpeechPlayback, ALostSpeakerFailsItsChunkAndTheNextPlaysOnTheNewDefault) {
  ASSERT_TRUE(enqueue("lost"));
  // Gives the chunk time to start playing, so that the speaker is lost in the middle of it.
  std::this_thread::sleep_for(400ms);
  // Unloading by name removes the null sink that the chunk plays on.
  ASSERT_TRUE(testing_support::run_command("pactl unload-module module-null-sink"));
  auto events = events_.wait_for(1);
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0]["messageId"], "lost");
  EXPECT_EQ(events[0]["status"], "error");
  // Only the start is fixed, because the rest is the reason given for the lost stream.
  EXPECT_TRUE(events[0]["error"].get<std::string>().starts_with("Local speech playback stopped: ")) << events[0].dump();
  // pactl prints the number of the new module, which is kept out of the test's output.
  ASSERT_TRUE(testing_support::run_command("pactl load-module module-null-sink sink_name=qb_back rate=48000 channels=2 >/dev/null"));
  // The next chunk opens a new stream on the default output, so the new sink has to be the default
  // before it is queued.
  ASSERT_TRUE(testing_support::run_command("pactl set-default-sink qb_back"));
  ASSERT_TRUE(enqueue("next"));
  EXPECT_EQ(events_.wait_for(2).back(), event("next", "completed"));
}

TEST(SilentSoundServer, VoiceCommandsGiveUpWithinSixSeconds) {
  TemporaryDirectory dir;
  const fs::path socket_path = dir.path() / "native";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies at most one byte less than the field holds; the structure was zeroed, so the path stays
  // terminated.
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  // Accepts every connection and never says a word.
  std::vector<int> accepted;
  // Keeps the accepted connections open, since closing them would look like a server that went
  // away instead of a silent one. The main thread reads the list only after the join.
  std::thread acceptor([&] {
    for (int i = 0; i < 4; ++i) {
      const int client = ::accept(listener, nullptr, nullptr);
      // Shutting the listener down at the end makes a waiting accept fail, which ends this thread
      // even when fewer than four clients came.
      if (client < 0) return;
      accepted.push_back(client);
    }
  });
  // Set before the service exists, so that its connections go to the silent socket.
  testing_support::ScopedEnvironment server("PULSE_SERVER", "unix:" + socket_path.string());
  TemporaryDirectory models;
  // A complete voice is installed so that speak gets past the model and fails at the sound server.
  const fs::path voice = models.path() / "sherpa-piper-ryan-us-medium-int8";
  fs::create_directories(voice);
  fs::copy_file(speech_testing::kModels / "piper" / "model.onnx", voice / "en_US-ryan-medium.onnx");
  fs::copy_file(speech_testing::kModels / "piper" / "model.onnx.json", voice / "en_US-ryan-medium.onnx.json");
  fs::copy_file(speech_testing::kModels / "piper" / "tokens.txt", voice / "tokens.txt");
  VoiceAudioService service;

  auto started = std::chrono::steady_clock::now();
  auto devices = service.input_devices();
  // Six seconds are the five of the service's own limit plus a margin.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 6s);
  ASSERT_FALSE(devices);
  EXPECT_EQ(devices.error(), "Unable to list microphone input devices: the sound server did not become ready within 5 seconds");

  started = std::chrono::steady_clock::now();
  auto spoken = service.speak(models.path(), "Hello there.", 1.0F);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 6s);
  ASSERT_FALSE(spoken);
  EXPECT_EQ(spoken.error(), "Unable to open the audio output device: the sound server did not become ready within 5 seconds");
  // Two failed connections must leave nothing behind that keeps the service from shutting down.
  EXPECT_TRUE(service.shutdown());

  ::shutdown(listener, SHUT_RDWR);
  ::close(listener);
  acceptor.join();
  for (const int client : accepted) ::close(client);
}

}  // namespace
}  // namespace qb
