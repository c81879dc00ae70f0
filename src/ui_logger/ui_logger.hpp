#pragma once
// Start-up of the daily interface log.

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/log.hpp"

namespace qb::ui_logger {

// The targets under which the speech-recognition library's own messages and those of its tensor
// library are forwarded to the log; they reach the file only at Error.
inline constexpr std::string_view kRecognitionLibraryTarget = "whisper_cpp::whisper";
inline constexpr std::string_view kTensorLibraryTarget = "whisper_cpp::ggml";

// Info and above for every target, Error only for the two library targets above.
log::Filter ui_log_filter();

// Makes the daily log of `log_directory` (none: standard error) the only output of the log
// facade, with ui_log_filter(). Main thread, once, during set-up.
void install(std::optional<std::filesystem::path> log_directory);

}  // namespace qb::ui_logger
