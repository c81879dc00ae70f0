/*
 * Takes the process from parsed command-line options to an exit status. `run` gathers module
 * factories and shared objects in an `AppBuilder`, builds the context on a thread of its own, then
 * creates the shell and turns the factories into modules. Control then passes to the shell's loop,
 * with `setup` and `on_exit` as its hooks and the dispatcher answering commands. The service
 * registry is the state they share: `setup` fills it and `on_exit` looks up in it what has to be
 * stopped. Factories, hooks and dispatcher hold plain references to locals of `run`, so the order
 * of declaration there matters.
 */
#include "app.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include <fmt/format.h>

#include "background_notifications/main_window_focus.hpp"
#include "background_notifications/registry.hpp"
#include "background_notifications/sound.hpp"
#include "base/log.hpp"
#include "base/runtime.hpp"
#include "base/threads.hpp"
#include "dispatcher.hpp"
#include "live_anywhere/live_anywhere.hpp"
#include "menu/menu.hpp"
#include "platform/modules/app/app_module.hpp"
#include "platform/modules/desktop_modules.hpp"
#include "platform/modules/http/http_module.hpp"
#include "platform/modules/log/log_module.hpp"
#include "platform/modules/notification/notification_module.hpp"
#include "platform/modules/opener/opener_module.hpp"
#include "platform/shell/event_module.hpp"
#include "platform/shell/global_shortcut.hpp"
#include "platform/shell/pending_module.hpp"
#include "platform/shell/shell.hpp"
#include "platform/shell/test_module.hpp"
#include "platform/system/app_nap.hpp"
#include "service_manager/local_service_manager.hpp"
#include "service_registry.hpp"
#include "test_operations.hpp"
#include "ui_logger/ui_logger.hpp"
#include "voice_audio/voice_audio_service.hpp"
#include "voice_models/test_catalog.hpp"

namespace qb {
namespace {

// 8,388,608 bytes. The message for a thread that cannot start spells the size out as 8MiB, so the
// two change together.
constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;
constexpr const char* kLogTarget = "app_lib";
#ifdef QB_DEV_SERVER
constexpr bool kUseDevServer = true;
#else
constexpr bool kUseDevServer = false;
#endif

// The shell modules are registered in this order before the application exists, and made once
// the shell is up (some need its windows, its events or the configuration).
using ModuleFactory = std::function<std::unique_ptr<ShellModule>(Shell&, const AppContext&)>;

// What `run` gathers before the application exists: the modules and the shared objects.
struct AppBuilder {
  // Factories capture this member by reference, so the builder must stay where it is once they are
  // registered.
  ServiceRegistry registry;
  // A vector, because the modules are made in the order of this list.
  std::vector<std::pair<std::string, ModuleFactory>> modules;
};

// The process and updater modules restart the program as it was launched; without a readable
// launch command they say they are not available.
ModuleFactory when_launchable(const std::optional<LaunchCommand>& launch, const char* name,
                              std::function<std::unique_ptr<ShellModule>(Shell&, const AppContext&,
                                                                         const LaunchCommand&)> make) {
  // `launch` is copied into the closure, since the caller's variable is gone by the time the
  // factory runs. `name` is kept as a bare pointer and must therefore outlive the closure, as a
  // string literal does.
  return [launch, name, make = std::move(make)](Shell& shell, const AppContext& context) {
    // Both returns need the same type for the lambda's return type to be deduced, hence the
    // conversion to the base pointer.
    if (!launch) return std::unique_ptr<ShellModule>(std::make_unique<PendingModule>(name));
    return make(shell, context, *launch);
  };
}

// Makes no module yet: it stores closures that `run` calls once the shell is initialised. Those
// closures keep references to `runtime` and the registry, which both have to live until then.
void register_shell_modules(AppBuilder& builder, Runtime& runtime, bool test_mode) {
  ServiceRegistry& registry = builder.registry;
  // Read before an update can replace the install folder.
  std::optional<LaunchCommand> launch;
  if (auto command = current_launch_command()) {
    launch = std::move(command).value();
  } else {
    // Not fatal: `launch` stays empty, and only the two modules wrapped in `when_launchable` are
    // replaced by a `PendingModule`.
    log::warn(kLogTarget, "The program cannot restart itself: {}", command.error());
  }
  // The dialog and fs factories each copy this pointer, so both modules work on one and the same
  // object.
  auto allowed_paths = std::make_shared<AllowedPaths>();
  builder.modules = {
      {"http",
       [&runtime, test_mode](Shell&, const AppContext&) {
         return make_http_module(runtime, http_module_options_from_environment(test_mode));
       }},
      {"notification",
       [&registry](Shell& shell, const AppContext&) {
         auto notifier = std::make_shared<DesktopNotifier>(shell);
         // The registry takes its share before the pointer is moved into the module; swapping the
         // two lines would register null.
         registry.manage(notifier);
         return make_notification_module(std::move(notifier));
       }},
      {"opener",
       [test_mode](Shell&, const AppContext&) { return make_opener_module(opened_urls_file_for_tests(test_mode)); }},
      {"dialog",
       [allowed_paths, test_mode](Shell& shell, const AppContext&) {
         return make_dialog_module(shell, allowed_paths, test_mode);
       }},
      {"fs", [allowed_paths](Shell&, const AppContext&) { return make_fs_module(allowed_paths); }},
      {"process", when_launchable(launch, "process",
                                  [](Shell& shell, const AppContext&, const LaunchCommand& command) {
                                    return make_process_module(shell, command);
                                  })},
      {"updater", when_launchable(launch, "updater",
                                  [test_mode](Shell& shell, const AppContext& context, const LaunchCommand& command) {
                                    return make_updater_module(shell, context.config, test_mode, command);
                                  })},
      {"global-shortcut",
       [&registry](Shell& shell, const AppContext&) {
         // This runs before `setup` has registered the voice service, so the handler is given the
         // registry and not the service.
         return std::make_unique<GlobalShortcutModule>(push_to_talk_handler(shell, registry));
       }},
  };
}

// A missing data directory gives no value instead of an error, so start-up goes on. The message
// goes to standard error because the UI logger is installed only with this function's result.
std::optional<std::filesystem::path> resolve_log_dir(const Shell& shell) {
  auto data_dir = shell.app_data_dir();
  if (!data_dir) {
    std::fprintf(stderr, "Unable to resolve app-data directory for UI logs: %s\n", data_dir.error().c_str());
    return std::nullopt;
  }
  return *data_dir / "logs";
}

// Tells the background notifications whether the user is looking at the main window.
class ShellWindowFocus final : public MainWindowFocus {
 public:
  explicit ShellWindowFocus(Shell& shell) : shell_(shell) {}
  // Asks the shell on every call, so there is no stored state that could go stale.
  bool main_window_focused() override { return shell_.window_is_active("main"); }

 private:
  Shell& shell_;
};

// In test mode QUORBITAL_TEST_VOICE_CATALOG names the model table of the voice commands and
// QUORBITAL_EXTRA_CA_FILE an authority their downloads trust besides the system's.
Result<VoiceServiceOptions> voice_service_options(bool test_mode) {
  VoiceServiceOptions options;
  // Outside test mode the function ends here, so neither environment variable has any effect.
  if (!test_mode) return options;
  // The second test makes a variable that is set but empty count as unset.
  if (const char* catalog = std::getenv("QUORBITAL_TEST_VOICE_CATALOG"); catalog && *catalog) {
    auto models = voice_models::load_voice_model_table(catalog);
    // A table that cannot be loaded fails `setup`, and with it the start, rather than falling back
    // to the default models.
    if (!models) return std::move(models).take_error();
    options.models = std::move(models).value();
  }
  if (const char* authority = std::getenv("QUORBITAL_EXTRA_CA_FILE"); authority && *authority) {
    options.download_trust.extra_ca_file = authority;
  }
  return options;
}

// The shell's start hook. The first step that fails ends it, leaving later services unregistered;
// `run` then prints the error and returns 1.
Result<void> setup(Shell& shell, ServiceRegistry& registry, Runtime& runtime, bool test_mode) {
  prevent_macos_app_nap();
  QB_TRY(configure_menu(shell, registry));
  // Dereferenced without a check: `run` must have registered the `LiveAnywhereState` before the
  // shell's loop starts.
  QB_TRY(configure_tray(shell, *registry.get<LiveAnywhereState>()));
  ui_logger::install(resolve_log_dir(shell));

  auto manager = LocalServiceManager::create(shell, true);
  if (!manager) return std::move(manager).take_error();
  registry.manage(std::make_shared<LocalServiceManager>(std::move(manager).value()));

  auto voice_options = voice_service_options(test_mode);
  if (!voice_options) return std::move(voice_options).take_error();
  registry.manage(std::make_shared<VoiceAudioService>(std::move(voice_options).value()));
  registry.manage(std::make_shared<BackgroundNotificationState>(runtime.io_context().get_executor()));
  // The explicit type registers the object under the interface. Deduction would pick
  // `ShellWindowFocus`, and a lookup of `MainWindowFocus` would not find it.
  registry.manage<MainWindowFocus>(std::make_shared<ShellWindowFocus>(shell));
  spawn_sound_task(needs_you_sound_path());
  return {};
}

// Every lookup is checked for null, because `setup` can stop early and leave some of these
// services unregistered.
void on_exit(ServiceRegistry& registry) {
  // The tray icon takes itself off the session bus as it goes: first, before the slower steps, so
  // that its connection is still open then.
  if (auto live = registry.get<LiveAnywhereState>()) {
    // Clears what the shared holder contains, not just the local pointer, so the icon goes even
    // while others keep the holder.
    if (auto icon = live->tray_icon.lock()) *icon = nullptr;
  }
  log::info(kLogTarget, "Exiting: stopping the background event streams");
  if (auto notifications = registry.get<BackgroundNotificationState>()) notifications->shutdown();
  log::info(kLogTarget, "Exiting: stopping the voice services");
  // The result is dropped on purpose: a voice service that fails to stop does not hold up the
  // exit.
  if (auto voice = registry.get<VoiceAudioService>()) (void)voice->shutdown();
  log::info(kLogTarget, "Exited cleanly");
}

}  // namespace

// `args` must not contain the program name: followed by other arguments, it would be rejected as
// an unknown bare word.
Result<LaunchOptions> parse_launch_options(const std::vector<std::string>& args) {
  LaunchOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--test-mode") {
      options.test_mode = true;
    } else if (arg == "--automation") {
      options.automation = true;
    } else if (arg == "--load-url" && i + 1 < args.size()) {
      // Takes the next argument whatever it looks like, even one starting with "-", and skips it
      // in the loop. As the last argument, `--load-url` has no value, misses this branch and ends
      // up as unknown.
      options.load_url = args[++i];
    } else if (!arg.starts_with("-") && i + 1 == args.size()) {
      // Replaces the value of an earlier `--load-url`. With `--test-mode a b`, the word `a` is not
      // last and is rejected before `b` is reached.
      options.load_url = arg;
    } else {
      return fail(fmt::format("unknown argument {}", arg));
    }
  }
  // Checked after the loop, so `--automation --test-mode` is as good as the reverse order.
  if ((options.automation || options.load_url) && !options.test_mode) {
    return fail("--automation and --load-url work only with --test-mode");
  }
  return options;
}

AppContext build_context_on_large_stack(const std::function<AppContext()>& builder) {
  std::optional<AppContext> context;
  // Neither this nor `context` needs a lock: the thread writes them, and they are read only after
  // `join`.
  bool failed = false;
  auto thread = spawn_named_thread(
      std::string(kContextBuilderThreadName),
      [&] {
        try {
          context.emplace(builder());
        } catch (...) {
          // An exception leaving a thread's function would terminate the process at once, so it is
          // turned into a flag for the waiting thread.
          failed = true;
        }
      },
      kContextStackBytes);
  if (!thread) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", thread.error().c_str());
    std::exit(1);
  }
  thread->join();
  if (failed || !context) {
    std::fprintf(stderr, "the generated application context panicked during creation\n");
    std::fflush(stderr);
    // Ends the process without running destructors or exit handlers, and need not flush streams,
    // hence the flush just before.
    std::_Exit(101);
  }
  return std::move(*context);
}

int run(const LaunchOptions& options) {
  const auto started = std::chrono::system_clock::now();
  prepare_graphics_environment();
  // Declared first and so destroyed last, after the dispatcher, the shell and the registered
  // services that were given access to it.
  Runtime runtime;
  AppBuilder builder;
  register_shell_modules(builder, runtime, options.test_mode);
  builder.registry.manage(std::make_shared<LiveAnywhereState>());

  const AppContext context = build_context_on_large_stack(build_app_context);
  Shell shell(context, ShellOptions{.test_mode = options.test_mode,
                                    .automation = options.automation,
                                    .load_url = options.load_url,
                                    .use_dev_server = kUseDevServer});
  if (auto ready = shell.init(); !ready) {
    std::fprintf(stderr, "error while building the application: %s\n", ready.error().c_str());
    return 1;
  }
  shell.set_services(builder.registry);
  // The stored factories run here, from `http` to `global-shortcut`, now that `init` has
  // succeeded. `setup` has not run yet, so they cannot count on the services it registers.
  for (auto& [name, make_module] : builder.modules) shell.register_module(name, make_module(shell, context));
  shell.register_module("event", std::make_unique<EventModule>(shell, [&shell](std::string_view label, std::string_view event) {
                          shell.note_listener(label, event);
                        }));
  shell.register_module("app", make_app_module(context.config));
  shell.register_module("window", make_window_module(shell));
  shell.register_module("log", make_log_module());
  // Without test mode the module is never registered, so the shell has no `test` module to call.
  if (options.test_mode) {
    shell.register_module("test",
                          std::make_unique<TestModule>(shell, started, application_test_operations(builder.registry)));
  }

  // The command handler below refers to this local, so it has to stay alive for as long as the
  // shell's loop can deliver calls.
  Dispatcher dispatcher(builder.registry, shell, runtime);
  shell.set_command_handler([&dispatcher](BridgeCall call, BridgeResponder respond) {
    return dispatcher.dispatch(CommandCall{.name = std::move(call.name),
                                           .args_json = std::move(call.args_json),
                                           .bytes_payload = call.bytes_payload},
                               std::move(respond));
  });

  auto status = shell.run([&] { return setup(shell, builder.registry, runtime, options.test_mode); }, [&] { on_exit(builder.registry); });
  // Placed before the check of `status` so that a failed setup shuts the runtime down too. It must
  // follow the loop, as the background notifications work on the runtime's executor.
  runtime.shutdown();
  if (!status) {
    std::fprintf(stderr, "Failed to setup app: %s\n", status.error().c_str());
    return 1;
  }
  return *status;
}

}  // namespace qb
