/*
 * Plays a sound file on a detached thread and reports failures only to the log, so a missing file
 * or a failed thread start never reaches the caller.
 */
#include "background_notifications/sound.hpp"

#include "base/log.hpp"
#include "base/threads.hpp"
#include "platform/audio/sound_player.hpp"
#include "platform/system/data_dir.hpp"

namespace qb {
namespace {

constexpr std::string_view kLogTarget = "background_notifications::sound";
constexpr std::string_view kNeedsYouSound = "sounds/needs-you.wav";
constexpr std::string_view kEndedSound = "sounds/ended.wav";

std::filesystem::path beside_program(std::string_view relative) {
  auto executable_dir = resolve_executable_dir();
  // Without a known program directory the relative path is returned, which then resolves against
  // the current working directory.
  if (!executable_dir) return relative;
  return *executable_dir / relative;
}

}  // namespace

std::filesystem::path needs_you_sound_path() { return beside_program(kNeedsYouSound); }

std::filesystem::path ended_sound_path() { return beside_program(kEndedSound); }

void spawn_sound_task(std::filesystem::path path) {
  // The path is moved into the closure because the thread can outlive the caller's variables.
  auto thread = spawn_named_thread("quorbital-notification-sound",
                                   [path = std::move(path)] { play_notification_sound(path); });
  if (!thread) {
    log::warn(kLogTarget, "Unable to start notification sound thread: {}", thread.error());
    return;
  }
  thread->detach();
}

void play_notification_sound(const std::filesystem::path& path) {
  // The success line is logged only after play_sound_file has returned without an error.
  auto played = play_sound_file(path);
  if (!played) {
    log::warn(kLogTarget, "Unable to play alert sound: {}", played.error());
    return;
  }
  log::info(kLogTarget, "Played alert sound {}", path.string());
}

}  // namespace qb
