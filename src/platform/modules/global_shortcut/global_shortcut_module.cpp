/*
 * Binds shortcut texts to grabbed X keys and tells one handler when they are pressed or released.
 * Registering parses the text, connects to X if needed, resolves a key code and mask, grabs that
 * key and records the pair. Key events come back through on_key, which looks the key up in the
 * same records and calls the handler with the text. Several texts can mean one key, so the grab is
 * shared: taken with the first record and given up with the last.
 */
#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "base/log.hpp"
#include "platform/modules/global_shortcut/accelerator.hpp"
#include "platform/modules/global_shortcut/x11_key_grabber.hpp"
#include "platform/shell/global_shortcut.hpp"

namespace qb {
namespace {

constexpr const char* kLogTarget = "app_lib::global_shortcut";

struct Registration {
  std::string accelerator;
  GrabbedKey key;
};

}  // namespace

std::string shortcut_in_use_sentence(std::string_view accelerator) {
  return fmt::format("\u201c{}\u201d is already used by another app. Choose another shortcut.", accelerator);
}

struct GlobalShortcutModule::Impl {
  ShortcutHandler handler;
  std::unique_ptr<X11KeyGrabber> grabber;  // connected at the first registration
  std::vector<Registration> registrations;
  std::vector<GrabbedKey> held;  // grabbed keys pressed and not yet released

  bool key_in_use(const GrabbedKey& key) const {
    return std::any_of(registrations.begin(), registrations.end(), [&](const auto& r) { return r.key == key; });
  }

  // A press counts once until its release; auto-repeat presses are dropped. A release is matched
  // by key code alone, so letting go of the modifier first still ends the press.
  void on_key(unsigned keycode, unsigned state, KeyTransition transition) {
    // Names are collected before any handler call, so a handler that registers or unregisters
    // shortcuts does not disturb the loop over registrations.
    std::vector<std::string> reached;
    if (transition == KeyTransition::press) {
      const GrabbedKey key{keycode, state};
      if (std::find(held.begin(), held.end(), key) != held.end()) return;
      for (const auto& registration : registrations) {
        if (registration.key == key) reached.push_back(registration.accelerator);
      }
      // Keys without a registration are not remembered, so held contains only presses that reached
      // the handler.
      if (!reached.empty()) held.push_back(key);
    } else {
      auto released = std::find_if(held.begin(), held.end(), [&](const auto& key) { return key.keycode == keycode; });
      // The held entry supplies the mask of the press. For Alt+Space with Alt let go first, the
      // Space release no longer carries Alt, yet the lookup still uses the Alt mask and finds the
      // registration.
      const GrabbedKey key = released != held.end() ? *released : GrabbedKey{keycode, state};
      if (released != held.end()) held.erase(released);
      for (const auto& registration : registrations) {
        if (registration.key == key) reached.push_back(registration.accelerator);
      }
    }
    const auto shortcut_state = transition == KeyTransition::press ? ShortcutState::pressed : ShortcutState::released;
    for (const auto& accelerator : reached) handler(accelerator, shortcut_state);
  }

  Result<X11KeyGrabber*> connected_grabber() {
    if (!grabber) {
      // The listener keeps a bare pointer to this Impl. That holds because Impl stays at one heap
      // address and owns the grabber that calls it.
      auto connected = X11KeyGrabber::connect(
          [this](unsigned keycode, unsigned state, KeyTransition transition) { on_key(keycode, state, transition); });
      // A failed connection leaves grabber empty, so the next registration tries again.
      if (!connected) return std::move(connected).take_error();
      grabber = std::move(connected).value();
    }
    return grabber.get();
  }
};

GlobalShortcutModule::GlobalShortcutModule(ShortcutHandler handler) : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
}

GlobalShortcutModule::~GlobalShortcutModule() = default;

Result<void> GlobalShortcutModule::register_shortcut(const std::string& accelerator) {
  if (is_registered(accelerator)) return {};
  auto parsed = parse_accelerator(accelerator);
  if (!parsed) return std::move(parsed).take_error();
  auto grabber = impl_->connected_grabber();
  if (!grabber) return std::move(grabber).take_error();
  auto key = (*grabber)->resolve(*parsed);
  if (!key) return fail(unknown_shortcut_sentence(accelerator));
  // Compared by resolved key, not by text: a second spelling of a grabbed key only adds a record.
  if (!impl_->key_in_use(*key)) {
    if (auto grabbed = (*grabber)->grab(*key); !grabbed) {
      log::warn(kLogTarget, "Unable to register the shortcut {}: {}", accelerator, grabbed.error());
      return fail(shortcut_in_use_sentence(accelerator));
    }
  }
  impl_->registrations.push_back({accelerator, *key});
  return {};
}

void GlobalShortcutModule::unregister_shortcut(const std::string& accelerator) {
  auto& registrations = impl_->registrations;
  auto found = std::find_if(registrations.begin(), registrations.end(),
                            [&](const auto& r) { return r.accelerator == accelerator; });
  if (found == registrations.end()) return;
  // Copied first, because erasing invalidates found. The record must be gone before key_in_use
  // runs, or it would find itself and the key would never be ungrabbed.
  const GrabbedKey key = found->key;
  registrations.erase(found);
  if (!impl_->key_in_use(key)) impl_->grabber->ungrab(key);
}

bool GlobalShortcutModule::is_registered(const std::string& accelerator) const {
  return std::any_of(impl_->registrations.begin(), impl_->registrations.end(),
                     [&](const auto& r) { return r.accelerator == accelerator; });
}

// Refuses every operation pages send over the bridge, answering at once with an error.
void GlobalShortcutModule::call(std::string_view operation, const nlohmann::json&, std::string_view,
                                BridgeResponder respond) {
  respond(fail(fmt::format("global-shortcut.{} is not available to pages.", operation)));
}

}  // namespace qb
