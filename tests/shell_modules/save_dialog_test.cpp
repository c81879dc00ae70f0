// The real GTK save dialog under Xvfb, driven by pressing its buttons.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/modules/dialog/dialog_module.hpp"
#include "support/xvfb_display.hpp"

#include <gtk/gtk.h>

namespace qb {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class SaveDialog : public ::testing::Test {
 protected:
  // GTK opens its display once per process, so one Xvfb serves every dialog test.
  static void SetUpTestSuite() {
    // No accessibility bus and no session bus started on demand: their launchers would keep the
    // display open after the tests. The dialog needs neither.
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorbital-test-bus", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("GIO_USE_VFS", "local", 1);
    static testing::XvfbDisplay display(testing::XvfbLifetime::until_last_client);
    static const bool ready = display.running() && gtk_init_check(nullptr, nullptr);
    gtk_ready_ = ready;
  }

  void SetUp() override {
    ASSERT_TRUE(gtk_ready_) << "GTK could not start under Xvfb";
    char pattern[] = "/tmp/qb-save-dialog-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    parent_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_widget_show(GTK_WIDGET(parent_));
  }
  void TearDown() override {
    if (parent_) gtk_widget_destroy(GTK_WIDGET(parent_));
    pump_until([] { return false; }, std::chrono::milliseconds(50));
    fs::remove_all(root_);
  }

  template <class Done>
  static bool pump_until(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }

  static GtkWidget* find_toplevel(GType type) {
    GtkWidget* found = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
      if (G_TYPE_CHECK_INSTANCE_TYPE(item->data, type) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
        found = GTK_WIDGET(item->data);
      }
    }
    g_list_free(toplevels);
    return found;
  }

  GtkWidget* open_dialog(const json& args) {
    module_.call("save", args, "main", [this](Result<json> result) { answer_.emplace(std::move(result)); });
    GtkWidget* dialog = nullptr;
    pump_until([&] { return (dialog = find_toplevel(GTK_TYPE_FILE_CHOOSER_DIALOG)) != nullptr; });
    pump_until([] { return false; }, std::chrono::milliseconds(200));  // let the folder load
    return dialog;
  }

  static void press(GtkWidget* dialog, gint response) {
    gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response)));
  }

  Result<json> wait_for_answer() {
    EXPECT_TRUE(pump_until([&] { return answer_.has_value(); })) << "the dialog never answered";
    return answer_ ? std::move(*answer_) : Result<json>(fail("no answer"));
  }

  static inline bool gtk_ready_ = false;
  fs::path root_;
  GtkWindow* parent_ = nullptr;
  std::shared_ptr<AllowedPaths> allowed_ = std::make_shared<AllowedPaths>();
  DialogModule module_{allowed_, [this](std::string_view label) { return label == "main" ? parent_ : nullptr; }};
  std::optional<Result<json>> answer_;
};

bool filter_accepts(GtkFileFilter* filter, const char* name) {
  GtkFileFilterInfo info{};
  info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
  info.display_name = name;
  return gtk_file_filter_filter(filter, &info);
}

TEST_F(SaveDialog, AcceptAnswersThePathOverTheCallingWindowAndAllowsIt) {
  const fs::path target = root_ / "report.tar.gz";
  GtkWidget* dialog =
      open_dialog({{"defaultPath", target.string()}, {"filters", {{{"name", "TAR.GZ"}, {"extensions", {"tar.gz"}}}}}});
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), parent_);
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));

  GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(dialog));
  ASSERT_EQ(g_slist_length(filters), 1u);
  auto* filter = GTK_FILE_FILTER(filters->data);
  g_slist_free(filters);
  EXPECT_STREQ(gtk_file_filter_get_name(filter), "TAR.GZ");
  EXPECT_TRUE(filter_accepts(filter, "backup.tar.gz"));
  EXPECT_FALSE(filter_accepts(filter, "backup.gz"));
  EXPECT_FALSE(filter_accepts(filter, "backup.tar"));

  press(dialog, GTK_RESPONSE_ACCEPT);
  auto answer = wait_for_answer();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, target.string());
  EXPECT_TRUE(allowed_->allows(target));
  EXPECT_FALSE(allowed_->allows(root_ / "other.tar.gz"));
}

TEST_F(SaveDialog, CancelAnswersNullAndAllowsNothing) {
  const fs::path target = root_ / "report.tar.gz";
  GtkWidget* dialog = open_dialog({{"defaultPath", target.string()}});
  ASSERT_NE(dialog, nullptr);
  press(dialog, GTK_RESPONSE_CANCEL);
  auto answer = wait_for_answer();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->is_null());
  EXPECT_FALSE(allowed_->allows(target));
}

// Answers the overwrite question when it appears; GTK asks it inside a nested main loop.
struct OverwriteQuestion {
  bool shown = false;
  bool answered_before = false;
  const std::optional<Result<json>>* answer = nullptr;
};

gboolean confirm_overwrite_when_asked(gpointer data) {
  auto* question = static_cast<OverwriteQuestion*>(data);
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
      question->shown = true;
      question->answered_before = question->answer->has_value();
      gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_ACCEPT);
    }
  }
  g_list_free(toplevels);
  return question->shown ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

TEST_F(SaveDialog, AskBeforeOverwritingAnExistingFile) {
  const fs::path target = root_ / "existing.txt";
  std::ofstream(target) << "keep me";
  GtkWidget* dialog = open_dialog({{"defaultPath", target.string()}});
  ASSERT_NE(dialog, nullptr);
  OverwriteQuestion question{.shown = false, .answered_before = false, .answer = &answer_};
  const guint watch = g_timeout_add(20, confirm_overwrite_when_asked, &question);
  press(dialog, GTK_RESPONSE_ACCEPT);
  auto answer = wait_for_answer();
  if (!question.shown) g_source_remove(watch);
  EXPECT_TRUE(question.shown) << "no overwrite question was shown";
  EXPECT_FALSE(question.answered_before) << "the dialog answered before the overwrite was confirmed";
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, target.string());
}

TEST_F(SaveDialog, ClosingTheCallingWindowCancels) {
  GtkWidget* dialog = open_dialog({{"defaultPath", "report.tar.gz"}});
  ASSERT_NE(dialog, nullptr);
  gtk_widget_destroy(GTK_WIDGET(parent_));
  parent_ = nullptr;
  auto answer = wait_for_answer();
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->is_null());
}

TEST(SaveDialogAnswerForTests, ComesFromTheEnvironmentOnlyInTestMode) {
  setenv("QUORBITAL_SAVE_DIALOG_ANSWER", "/tmp/answer.tar.gz", 1);
  EXPECT_EQ(save_dialog_answer_for_tests(true), "/tmp/answer.tar.gz");
  EXPECT_EQ(save_dialog_answer_for_tests(false), std::nullopt);
  unsetenv("QUORBITAL_SAVE_DIALOG_ANSWER");
  EXPECT_EQ(save_dialog_answer_for_tests(true), std::nullopt);
}

}  // namespace
}  // namespace qb
