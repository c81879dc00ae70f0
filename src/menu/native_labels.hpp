#pragma once
// The texts of the native menu and the tray in the interface language.

#include <string>

namespace qb {

// Every native text in the interface language; `needs_with_count` holds the placeholder "{count}".
struct NativeLabels {
  std::string about;
  std::string check_for_updates;
  std::string service_connections;
  std::string edit;
  std::string view;
  std::string command_palette;
  std::string thread_panel;
  std::string assistant_panel;
  std::string talk_live;
  std::string needs;
  std::string needs_with_count;
  std::string open_app;
  std::string quit_app;
};

}  // namespace qb
