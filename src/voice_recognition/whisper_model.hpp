#pragma once
// Loading a Whisper model file with whisper.cpp, and where the most recent load ran. The model
// is shared by reference count; the last holder frees it.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

struct whisper_context;

namespace qb::voice_recognition {

using WhisperModel = std::shared_ptr<whisper_context>;

// The outcome of the most recent successful load.
enum class ModelLoad : std::uint8_t { none = 0, gpu = 1, cpu_without_gpu = 2, cpu_after_gpu_failure = 3 };

inline std::atomic<std::uint8_t> MODEL_LOAD{0};
inline std::atomic<bool> MODEL_ON_GPU{false};

// The first graphics-processor compute device ggml reports, by its label.
std::optional<std::string> graphics_processor();

// The graphics processor first when ggml reports one, else (or when that fails) the CPU. The
// error is whisper.cpp's failure to read the file.
Result<WhisperModel> load_model(const std::filesystem::path& file);

// Processors available to the process minus one, within 2..8.
int recognition_thread_count();

struct RecognitionDevice {
  std::string backend;
  std::optional<std::string> graphics_processor;
  std::optional<std::string> loaded_on;
  bool gpu_failed = false;
};
RecognitionDevice recognition_device_for(ModelLoad load, std::optional<std::string> graphics_processor);
RecognitionDevice recognition_device();
nlohmann::ordered_json to_json(const RecognitionDevice& device);

}  // namespace qb::voice_recognition
