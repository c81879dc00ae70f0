#pragma once
// Which desktop notifications the user wants, and with which sounds. Every member starts at its
// default; a preferences record from the interface replaces the whole set.

namespace qb {

struct NotificationPreferences {
  bool decisions = true;
  bool ended = true;
  bool budget = true;
  bool service_down = true;
  bool system = true;
  bool not_while_looking = true;
  bool sound_needs_you = true;
  bool sound_ended = false;
};

}  // namespace qb
