/*
 * Opens Whisper models, trying the graphics processor first and the CPU second, and reports which
 * of the two was used. A successful load records its result in process-wide atomics, and
 * recognition_device later combines that record with a fresh device query for the JSON status. The
 * atomics describe the last load that succeeded, not a particular model, so a later load changes
 * the answer for every caller.
 */
#include "voice_recognition/whisper_model.hpp"

#include <sched.h>

#include <algorithm>
#include <mutex>
#include <string_view>

#include <ggml-backend.h>
#include <whisper.h>

#include "base/log.hpp"

namespace qb::voice_recognition {

namespace {

constexpr std::string_view kLogTarget = "voice_recognition";
// This build has the CPU back end only.
constexpr std::string_view kBackend = "CPU";

// Strips spaces, tabs and line ends from both ends. For "  ab\n" first is 2 and last is 3, so two
// characters are kept; text that is blank throughout gives an empty string.
std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// The library's own messages reach the application log at error level only.
void forward_library_log(ggml_log_level level, const char* text, void*) {
  // The level must equal error exactly, so continuation pieces of a longer library message are
  // dropped too.
  if (level != GGML_LOG_LEVEL_ERROR || text == nullptr) return;
  const std::string message = trimmed(text);
  if (!message.empty()) log::error(kLogTarget, "{}", message);
}

// The log callback is global to the library, so it is installed once per process even when several
// threads load models together.
void route_library_log_once() {
  static std::once_flag installed;
  std::call_once(installed, [] { whisper_log_set(forward_library_log, nullptr); });
}

// Returns a pointer that tests false when whisper.cpp cannot initialize the context. whisper_free
// is the deleter, so the last copy of the pointer releases the context.
WhisperModel open_context(const std::filesystem::path& file, bool use_gpu) {
  whisper_context_params params = whisper_context_default_params();
  params.use_gpu = use_gpu;
  // Flash attention follows the GPU choice, so the CPU attempt runs without it.
  params.flash_attn = use_gpu;
  params.gpu_device = 0;
  params.dtw_token_timestamps = false;
  return WhisperModel(whisper_init_from_file_with_params(file.c_str(), params), whisper_free);
}

// Valid UTF-8 with invalid bytes replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start one,
    // such as a stray continuation byte.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    // The bounds test comes first, so the continuation loop never reads past the end of a cut-off
    // sequence.
    bool valid = length > 0 && i + length <= bytes.size();
    for (std::size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(bytes[i + k]) >> 6) == 0x2;
    if (valid) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out.append("\xEF\xBF\xBD");
      // Advances one byte only, so decoding resumes at the very next byte. A text ending in E2 82
      // therefore yields two replacement characters.
      ++i;
    }
  }
  return out;
}

}  // namespace

// An empty string still means a GPU was found, only without a label; nullopt alone means there is
// none. load_model tests for presence, so an unlabelled GPU is tried as well.
std::optional<std::string> graphics_processor() {
  const std::size_t count = ggml_backend_dev_count();
  for (std::size_t index = 0; index < count; ++index) {
    ggml_backend_dev_t device = ggml_backend_dev_get(index);
    if (device == nullptr || ggml_backend_dev_type(device) != GGML_BACKEND_DEVICE_TYPE_GPU) continue;
    const char* label = ggml_backend_dev_description(device);
    if (label == nullptr) label = ggml_backend_dev_name(device);
    return label == nullptr ? std::string() : trimmed(lossy_utf8(label));
  }
  return std::nullopt;
}

Result<WhisperModel> load_model(const std::filesystem::path& file) {
  route_library_log_once();
  // Remembered so that the status can tell a CPU load after a failed GPU attempt from one on a
  // machine without a GPU.
  bool gpu_failed = false;
  if (graphics_processor()) {
    if (auto model = open_context(file, true)) {
      log::info(kLogTarget, "Speech model loaded on the graphics processor ({})", kBackend);
      MODEL_ON_GPU.store(true, std::memory_order_relaxed);
      MODEL_LOAD.store(static_cast<std::uint8_t>(ModelLoad::gpu), std::memory_order_relaxed);
      return model;
    }
    log::warn(kLogTarget, "Speech model could not load on the graphics processor ({}), using the CPU: {:?}", kBackend,
              std::string_view("failed to initialize whisper context"));
    gpu_failed = true;
  }
  auto model = open_context(file, false);
  // Returns before the stores below, so a failed load leaves the previous load's record in place.
  if (!model) return fail("failed to initialize whisper context");
  MODEL_ON_GPU.store(false, std::memory_order_relaxed);
  MODEL_LOAD.store(static_cast<std::uint8_t>(gpu_failed ? ModelLoad::cpu_after_gpu_failure : ModelLoad::cpu_without_gpu),
                   std::memory_order_relaxed);
  log::info(kLogTarget, "Speech model loaded on the CPU");
  return model;
}

int recognition_thread_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 2;
  // One processor is left free for other work: 6 available give 5 threads, 1 gives 0 and is raised
  // to 2, and 16 give 15, cut to 8.
  return std::clamp(CPU_COUNT(&set) - 1, 2, 8);
}

// Depends on its arguments alone, without touching the atomics or ggml. Before any load, loaded_on
// stays empty and gpu_failed false.
RecognitionDevice recognition_device_for(ModelLoad load, std::optional<std::string> graphics_processor) {
  RecognitionDevice device{std::string(kBackend), std::move(graphics_processor), std::nullopt, false};
  switch (load) {
    case ModelLoad::none:
      break;
    case ModelLoad::gpu:
      device.loaded_on = "gpu";
      break;
    case ModelLoad::cpu_without_gpu:
      device.loaded_on = "cpu";
      break;
    case ModelLoad::cpu_after_gpu_failure:
      device.loaded_on = "cpu";
      device.gpu_failed = true;
      break;
  }
  return device;
}

RecognitionDevice recognition_device() {
  return recognition_device_for(static_cast<ModelLoad>(MODEL_LOAD.load(std::memory_order_relaxed)),
                                graphics_processor());
}

// Absent values are written as null rather than left out, so all four keys are present in every
// reply.
nlohmann::ordered_json to_json(const RecognitionDevice& device) {
  nlohmann::ordered_json json;
  json["backend"] = device.backend;
  json["graphicsProcessor"] =
      device.graphics_processor ? nlohmann::ordered_json(*device.graphics_processor) : nlohmann::ordered_json(nullptr);
  json["loadedOn"] = device.loaded_on ? nlohmann::ordered_json(*device.loaded_on) : nlohmann::ordered_json(nullptr);
  json["gpuFailed"] = device.gpu_failed;
  return json;
}

}  // namespace qb::voice_recognition
