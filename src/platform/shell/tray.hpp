#pragma once
// The menu-bar tray icon and its menu. Main thread only.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace qb {

struct TrayMenuEntry {
  std::string id;  // empty for a separator
  std::string text;
};

// A menu of plain-text items, addressed by id.
class TrayMenu {
 public:
  using ClickHandler = std::function<void(std::string_view id)>;
  static Result<std::shared_ptr<TrayMenu>> create(const std::vector<TrayMenuEntry>& entries, ClickHandler on_click);
  ~TrayMenu();
  TrayMenu(const TrayMenu&) = delete;
  TrayMenu& operator=(const TrayMenu&) = delete;

  Result<void> set_text(std::string_view id, std::string_view text);
  std::string text(std::string_view id) const;

  struct Impl;
  explicit TrayMenu(std::unique_ptr<Impl> impl);
  Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// The icon in the menu bar; its menu opens on a click.
class TrayIcon {
 public:
  struct Options {
    std::string id;
    std::string tooltip;
    std::span<const unsigned char> png;  // a monochrome template image
  };
  static Result<std::shared_ptr<TrayIcon>> create(const Options& options, std::shared_ptr<TrayMenu> menu);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // The menu bar shows no tooltips here, so the tooltip is kept and the title shows where supported.
  void set_title(std::string_view title);
  void set_tooltip(std::string_view tooltip);
  const std::string& title() const;
  const std::string& tooltip() const;

  struct Impl;
  explicit TrayIcon(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace qb
