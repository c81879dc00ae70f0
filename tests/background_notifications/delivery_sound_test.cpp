// Which alert sound a delivered notice starts. The test program has no sound files beside it, so
// each attempt ends in a warning that names the file it tried.

#include <gtest/gtest.h>

#include "background_notifications/notification.hpp"
#include "background_notifications/sound.hpp"
#include "captured_log.hpp"
#include "platform/audio/sound_player.hpp"
#include "support/recording_app_handle.hpp"

namespace qb {
namespace {

const std::filesystem::path kSourceSounds = std::filesystem::path(QB_SOURCE_DIR) / "src" / "background_notifications" / "sounds";

TEST(AlertSounds, TheEndedSoundIsAShortMonoPcmSound) {
  auto sound = read_wav_file(kSourceSounds / "ended.wav");
  ASSERT_TRUE(sound) << sound.error();
  EXPECT_EQ(sound->channels, 1);
  const double seconds = static_cast<double>(sound->samples.size()) / sound->sample_rate;
  EXPECT_GT(seconds, 0.1);
  EXPECT_LT(seconds, 1.0);
}

struct SoundCase {
  const char* name;
  Category category;
  bool sound_ended;
  std::filesystem::path expected;
};

TEST(AlertSounds, DeliveryStartsTheSoundOfTheCategory) {
  const SoundCase cases[] = {
      {"decision", Category::Decisions, false, needs_you_sound_path()},
      {"budget", Category::Budget, false, needs_you_sound_path()},
      {"service down", Category::ServiceDown, false, needs_you_sound_path()},
      {"ended with its sound on", Category::Ended, true, ended_sound_path()},
  };
  for (const auto& c : cases) {
    auto& log = testing_support::CapturedLog::install();
    NotificationPreferences preferences;
    preferences.system = false;
    preferences.sound_ended = c.sound_ended;
    set_notification_preferences(preferences);
    test::RecordingAppHandle app;
    deliver(app, Notice{"t", "b", {}, c.category}, std::nullopt);
    auto line = log.wait_for("WARN Unable to play alert sound: ");
    ASSERT_TRUE(line) << c.name;
    EXPECT_NE(line->find(c.expected.string()), std::string::npos) << c.name << ": " << *line;
  }
  testing_support::CapturedLog::install();
  set_notification_preferences(NotificationPreferences{});
}

}  // namespace
}  // namespace qb
