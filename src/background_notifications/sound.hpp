#pragma once
// Alert sounds: each is played once on its own short-lived thread, without anyone waiting for it.

#include <filesystem>

namespace qb {

// The needs-you chime that ships beside the program (sounds/needs-you.wav).
std::filesystem::path needs_you_sound_path();
// The softer sound for finished work (sounds/ended.wav).
std::filesystem::path ended_sound_path();

// Starts a detached thread "quorbital-notification-sound" that plays `path` once; returns at once.
void spawn_sound_task(std::filesystem::path path);

// The body of that thread: plays `path` and logs the outcome.
void play_notification_sound(const std::filesystem::path& path);

}  // namespace qb
