/*
 * Covers state that several owners reach at once: the registry of notification streams behind a
 * lock, and the voice service's ducked flag. The registry tests fill it under the lock, let the
 * guard go, and then call shutdown. One of them throws while holding the guard, to see that
 * shutdown and later lock attempts report the damage instead of crashing. The voice tests change
 * the flag from both sides and shut down an idle service.
 */
#include <stdexcept>

#include <gtest/gtest.h>

#include "background_notifications/registry.hpp"
#include "captured_log.hpp"
#include "voice_audio/voice_audio_service.hpp"

namespace qb {
namespace {

StreamEntry entry_for(const std::string& profile_id) {
  return StreamEntry{ServiceStreamContext{profile_id, "https://service.example", "token", std::nullopt, std::nullopt}};
}

// The exception leaves with the guard still held, which is what makes the registry unusable for
// later callers.
void fail_while_holding(BackgroundNotificationState& state) {
  auto streams = state.streams().lock();
  ASSERT_TRUE(streams);
  (*streams)[{"p1", std::nullopt}] = entry_for("p1");
  throw std::runtime_error("listener start failed");
}

TEST(BackgroundNotificationState, StartsEmptyAndShutdownEmptiesIt) {
  BackgroundNotificationState state;
  {
    auto streams = state.streams().lock();
    ASSERT_TRUE(streams);
    EXPECT_TRUE(streams->empty());
    (*streams)[{"p1", std::nullopt}] = entry_for("p1");
    (*streams)[{"p1", "team"}] = entry_for("p1");
  }
  // The block above has already released its guard; shutdown has to lock the same registry to
  // empty it.
  state.shutdown();
  auto streams = state.streams().lock();
  ASSERT_TRUE(streams);
  EXPECT_TRUE(streams->empty());
}

TEST(BackgroundNotificationState, ContextsWithTheSameProfileAndTeamShareAKey) {
  StreamRegistry streams;
  streams[{"p1", std::nullopt}] = entry_for("p1");
  streams[{"p1", std::nullopt}] = entry_for("p1");
  streams[{"p1", "team"}] = entry_for("p1");
  streams[{"p2", std::nullopt}] = entry_for("p2");
  // Four assignments leave three entries: the second replaces the first, while "p1" without a team
  // and "p1" with "team" stay separate.
  EXPECT_EQ(streams.size(), 3u);
}

TEST(BackgroundNotificationState, ShutdownOfAPoisonedRegistryOnlyLogs) {
  auto& log = testing_support::CapturedLog::install();
  BackgroundNotificationState state;
  EXPECT_THROW(fail_while_holding(state), std::runtime_error);

  state.shutdown();
  auto line = log.wait_for("ERROR Unable to acquire stream registry");
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "ERROR Unable to acquire stream registry during shutdown");
  // Shutdown doesn't repair the registry, so locking it afterwards still gives the error.
  auto streams = state.streams().lock();
  ASSERT_FALSE(streams);
  EXPECT_EQ(streams.error(), "Background notification state is unavailable");
  testing_support::CapturedLog::install();
}

TEST(VoiceAudioService, StartsUnduckedAndSharesItsDuckedFlag) {
  VoiceAudioService service;
  EXPECT_FALSE(service.speech_ducked());
  auto flag = service.ducked_flag();
  service.set_speech_ducked(true);
  EXPECT_TRUE(flag->load());
  // Writes through the shared flag rather than the service, to show that sharing works in both
  // directions.
  flag->store(false);
  EXPECT_FALSE(service.speech_ducked());
}

TEST(VoiceAudioService, ShutdownWithNothingRunningSucceeds) {
  VoiceAudioService service;
  EXPECT_TRUE(service.shutdown());
  // The repeat shows that shutdown may be called again after it has already finished.
  EXPECT_TRUE(service.shutdown());
}

}  // namespace
}  // namespace qb
