/*
 * Builds the one table that ties each command name to its mode, its body and the readers of the
 * body's arguments. No command runs while the table is built: each line stores a preparer, which
 * reads the arguments when a call arrives and returns a body ready to run, or the first reader's
 * failure. Services are fetched from the registry at that moment, so they may be registered after
 * the table exists.
 */
#include "commands/command_table.hpp"

#include <array>

#include "background_notifications/registry.hpp"
#include "commands/auth.hpp"
#include "commands/live.hpp"
#include "commands/menu.hpp"
#include "commands/notifications.hpp"
#include "commands/service.hpp"
#include "commands/ui_logs.hpp"
#include "commands/voice.hpp"
#include "service_manager/local_service_manager.hpp"
#include "voice_audio/voice_audio_service.hpp"

namespace qb {
namespace {

using namespace commands;
using Mode = CommandMode;
using Text = std::string;
using Texts = std::vector<std::string>;
using Size = std::uint64_t;

// The registry is searched by type; the text only names the field in the failure message when no
// LocalServiceManager is registered.
auto manager() { return state<LocalServiceManager>("service"); }
// Shares the label "service" with manager() without a clash, since the types differ. A prepared
// body holds the shared pointer, so the service stays alive until a pooled body has run.
auto voice() { return state<VoiceAudioService>("service"); }
auto streams() { return state<BackgroundNotificationState>("state"); }

// Readers must stand in the order of the body's parameters. body() checks their number and the
// compiler their types, but two keys of one type, such as name and value of write_auth_credential,
// can be swapped unnoticed. They run from left to right: voice_speak without speed fails only
// after the voice service and text were read. Sync bodies occupy the main thread, so long work
// such as a download belongs in async_pool.
const std::array<CommandSpec, 39>& commands_in_order() {
  // The size must match the number of lines: one line too many does not compile, while a size too
  // large leaves entries with empty names, on which CommandMatcher aborts. It also aborts on names
  // outside 9 to 39 bytes; live_show and set_background_notification_preferences already sit at
  // those two ends, so a shorter or longer name needs new limits there.
  static const std::array<CommandSpec, 39> table{{
      {"set_native_labels", Mode::sync, body(set_native_labels, application(), key<NativeLabels>("labels"))},
      {"list_ui_logs", Mode::sync, body(list_ui_logs, application())},
      {"read_ui_log_page", Mode::sync,
       body(read_ui_log_page, application(), key<Text>("file"), key<Size>("offset"), key<Size>("limit"),
            key<bool>("latest"))},
      {"read_auth_credential", Mode::sync, body(read_auth_credential, application(), key<Text>("name"))},
      {"write_auth_credential", Mode::sync,
       body(write_auth_credential, application(), key<Text>("name"), key<Text>("value"))},
      {"delete_auth_credential", Mode::sync, body(delete_auth_credential, application(), key<Text>("name"))},
      {"service_status", Mode::sync, body(service_status, manager())},
      {"service_start", Mode::sync, body(service_start, manager())},
      {"service_stop", Mode::sync, body(service_stop, manager())},
      {"service_restart", Mode::sync, body(service_restart, manager())},
      {"service_check_for_updates", Mode::async_pool, body(service_check_for_updates, manager())},
      {"service_install_or_update", Mode::async_pool, body(service_install_or_update, application(), manager())},
      {"service_select_profile", Mode::async_pool,
       body(service_select_profile, manager(), key<Text>("profileKind"), key<Text>("endpoint"))},
      {"sync_background_agent_notifications", Mode::sync,
       body(sync_background_agent_notifications, application(), streams(),
            key<std::vector<ServiceStreamContext>>("contexts"))},
      {"set_background_notification_view", Mode::sync, body(set_background_notification_view, key<Text>("path"))},
      {"set_background_notification_preferences", Mode::sync,
       body(set_background_notification_preferences, key<NotificationPreferences>("preferences"))},
      {"voice_start_recording", Mode::sync,
       body(voice_start_recording, voice(), key<OptionalText>("inputDeviceName"))},
      {"voice_stop_recording_and_transcribe", Mode::async_pool,
       body(voice_stop_recording_and_transcribe, application(), voice(), key<OptionalTexts>("languages"),
            key<OptionalText>("language"), key<OptionalText>("vocabulary"))},
      {"voice_start_auto_monitoring", Mode::sync,
       body(voice_start_auto_monitoring, application(), voice(), key<OptionalText>("inputDeviceName"),
            key<OptionalTexts>("languages"), key<OptionalText>("language"), key<OptionalText>("vocabulary"),
            key<std::optional<std::uint32_t>>("pauseMs"), key<OptionalTexts>("continuers"))},
      {"voice_stop_auto_monitoring", Mode::sync, body(voice_stop_auto_monitoring, voice())},
      {"voice_set_auto_monitoring_paused", Mode::sync,
       body(voice_set_auto_monitoring_paused, voice(), key<bool>("paused"))},
      {"voice_input_devices", Mode::sync, body(voice_input_devices, voice())},
      {"voice_recognition_device", Mode::sync, body(voice_recognition_device)},
      {"voice_cancel_turn", Mode::sync, body(voice_cancel_turn, voice())},
      {"voice_model_catalog", Mode::async_pool, body(voice_model_catalog, application(), voice())},
      {"voice_model_select", Mode::sync, body(voice_model_select, application(), voice(), key<Text>("modelId"))},
      {"voice_model_download", Mode::async_pool,
       body(voice_model_download, application(), voice(), key<Text>("modelId"))},
      {"voice_model_cancel_download", Mode::sync,
       body(voice_model_cancel_download, voice(), key<Text>("modelId"))},
      {"voice_speak", Mode::async_pool,
       body(voice_speak, application(), voice(), key<Text>("text"), key<float>("speed"))},
      {"voice_enqueue_speech", Mode::async_pool,
       body(voice_enqueue_speech, application(), voice(), key<Text>("text"), key<float>("speed"),
            key<Text>("messageId"))},
      {"voice_stop_speech", Mode::sync, body(voice_stop_speech, voice())},
      {"voice_set_speech_ducked", Mode::sync, body(voice_set_speech_ducked, voice(), key<bool>("ducked"))},
      {"live_show", Mode::sync, body(live_show, application(), key<bool>("expanded"))},
      {"live_hide", Mode::sync, body(live_hide, application())},
      {"live_talk", Mode::sync, body(live_talk, application())},
      {"live_open_main", Mode::sync, body(live_open_main, application(), key<std::optional<Text>>("path"))},
      {"live_set_mic_on", Mode::sync, body(live_set_mic_on, application(), key<bool>("on"))},
      {"live_set_shortcut", Mode::sync, body(live_set_shortcut, application(), key<Text>("accelerator"))},
      {"live_set_needs_count", Mode::sync, body(live_set_needs_count, application(), key<std::uint32_t>("count"))},
  }};
  return table;
}

}  // namespace

// The span refers to the static table, built on the first call, so callers may keep it while the
// program runs.
std::span<const CommandSpec> command_table() { return commands_in_order(); }

}  // namespace qb
