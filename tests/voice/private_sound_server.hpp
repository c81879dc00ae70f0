#pragma once
// A private PulseAudio for the tests: its own runtime folder and socket, a null sink standing in
// for the speakers and a virtual microphone on that sink's monitor, so what `paplay` plays into
// the sink is what the microphone hears. The process's PULSE_SERVER points at it while it lives.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qb::testing_support {

inline constexpr const char* kSpeakerSink = "qb_speakers";
inline constexpr const char* kMicrophoneName = "QuorbitalTestMicrophone";

// Runs a shell command line; true when it exited with 0.
inline bool run_command(const std::string& command) { return std::system(command.c_str()) == 0; }

// The first line a shell command prints, without its line end.
inline std::optional<std::string> command_line_output(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  char buffer[256] = {};
  const bool read = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
  if (pclose(pipe) != 0 || !read) return std::nullopt;
  std::string line = buffer;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

class PrivateSoundServer {
 public:
  // `channels` of the speakers and the microphone; both run at 48 kHz.
  explicit PrivateSoundServer(const std::filesystem::path& directory, int channels = 1)
      : directory_(directory), socket_(directory / "native") {
    std::filesystem::create_directories(directory_);
    const std::string sink = "--load=module-null-sink sink_name=" + std::string(kSpeakerSink) +
                             " rate=48000 channels=" + std::to_string(channels);
    const std::string native = "--load=module-native-protocol-unix socket=" + socket_.string() + " auth-anonymous=1";
    std::vector<std::string> arguments{"pulseaudio",        "-n", "--daemonize=no", "--exit-idle-time=-1",
                                       "--disable-shm=yes", "--log-level=error", sink, native};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment{"PULSE_RUNTIME_PATH=" + directory_.string(), "HOME=" + directory_.string(),
                                         "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    if (posix_spawnp(&pid_, "pulseaudio", nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    if (const char* old = std::getenv("PULSE_SERVER")) previous_server_ = old;
    setenv("PULSE_SERVER", ("unix:" + socket_.string()).c_str(), 1);
    if (pid_ > 0 && wait_until_listening()) {
      microphone_module_ = add_microphone("qb_microphone", kMicrophoneName, channels);
      ready_ = microphone_module_.has_value() && run_command("pactl set-default-source qb_microphone");
    }
  }

  ~PrivateSoundServer() {
    if (previous_server_) {
      setenv("PULSE_SERVER", previous_server_->c_str(), 1);
    } else {
      unsetenv("PULSE_SERVER");
    }
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

  PrivateSoundServer(const PrivateSoundServer&) = delete;
  PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

  bool ready() const { return ready_; }

  // A further virtual microphone on the speakers' monitor; its module index.
  std::optional<std::string> add_microphone(const std::string& source, const std::string& description,
                                            int channels = 1) {
    return command_line_output("pactl load-module module-remap-source master=" + std::string(kSpeakerSink) +
                               ".monitor source_name=" + source + " channels=" + std::to_string(channels) +
                               " source_properties=device.description=" + description);
  }

  // Takes the default microphone away, as unplugging it would.
  bool unplug_microphone() { return microphone_module_ && run_command("pactl unload-module " + *microphone_module_); }

  // Plays a WAV file into the speakers and waits until it has been played.
  bool play(const std::filesystem::path& wav) {
    return run_command("paplay --device=" + std::string(kSpeakerSink) + " '" + wav.string() + "'");
  }

 private:
  bool wait_until_listening() const {
    for (int attempt = 0; attempt < 300; ++attempt) {
      if (std::filesystem::exists(socket_) && run_command("pactl info >/dev/null 2>&1")) return true;
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  std::filesystem::path directory_;
  std::filesystem::path socket_;
  pid_t pid_ = -1;
  std::optional<std::string> previous_server_;
  std::optional<std::string> microphone_module_;
  bool ready_ = false;
};

}  // namespace qb::testing_support
