/*
 * Turns XML text into a small tree of elements and then reads a job out of it. GLib's parser
 * drives three callbacks that share one TreeBuilder, and they grow the tree as elements open and
 * close. read_property_list walks plist, then dict, and hands each key with the element after it
 * to apply. Errors travel as strings throughout, and an empty string means success.
 */
#include "property_list_reader.hpp"

#include <glib.h>

#include <memory>
#include <vector>

#include <fmt/format.h>

namespace agentd {
namespace {

struct Node {
  std::string name;
  // Character data directly inside the element. Containers gather the indentation between their
  // children here too, which does no harm because text is read only from key and string elements.
  std::string text;
  std::vector<std::unique_ptr<Node>> children;
};

// The open list points into this very object, so a copy or move during parsing would leave it
// pointing at the old root.
struct TreeBuilder {
  Node root;
  // Path from the root to the innermost open element. It starts with the unnamed root, so back()
  // is valid even before the first element opens.
  std::vector<Node*> open{&root};
};

void on_start(GMarkupParseContext*, const gchar* name, const gchar**, const gchar**, gpointer data, GError**) {
  auto* builder = static_cast<TreeBuilder*>(data);
  auto node = std::make_unique<Node>();
  node->name = name;
  // The raw pointer outlives the move into children: the node stays where it is on the heap even
  // when that vector grows.
  Node* raw = node.get();
  builder->open.back()->children.push_back(std::move(node));
  builder->open.push_back(raw);
}

void on_end(GMarkupParseContext*, const gchar*, gpointer data, GError**) {
  static_cast<TreeBuilder*>(data)->open.pop_back();
}

void on_text(GMarkupParseContext*, const gchar* text, gsize length, gpointer data, GError**) {
  // GLib passes text without a terminating null, so the length is needed. Appending joins the
  // pieces when child elements split an element's text.
  static_cast<TreeBuilder*>(data)->open.back()->text.append(text, length);
}

struct ContextDeleter {
  void operator()(GMarkupParseContext* context) const { g_markup_parse_context_free(context); }
};
struct ErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
struct TextDeleter {
  void operator()(gchar* text) const { g_free(text); }
};

std::string parse_tree(const std::string& text, Node& root) {
  TreeBuilder builder;
  const GMarkupParser parser{on_start, on_end, on_text, nullptr, nullptr};
  std::unique_ptr<GMarkupParseContext, ContextDeleter> context(
      g_markup_parse_context_new(&parser, G_MARKUP_PREFIX_ERROR_POSITION, &builder, nullptr));
  GError* raw_error = nullptr;
  // The first call reports bad markup; end_parse runs only if that passed and catches input that
  // stops early, such as a dict that is not closed. Either failure fills raw_error, which the
  // unique_ptr then frees after the message has been copied.
  if (!g_markup_parse_context_parse(context.get(), text.data(), static_cast<gssize>(text.size()), &raw_error) ||
      !g_markup_parse_context_end_parse(context.get(), &raw_error)) {
    std::unique_ptr<GError, ErrorDeleter> error(raw_error);
    return error ? error->message : "malformed property list";
  }
  root = std::move(builder.root);
  return {};
}

// Returns the first child of that name, or null; further children with the same name are ignored.
const Node* only_child(const Node& node, std::string_view name) {
  for (const auto& child : node.children) {
    if (child->name == name) return child.get();
  }
  return nullptr;
}

// Applies one key of the top dictionary; an error for a value of the wrong kind.
std::string apply(JobDefinition& job, const std::string& key, const Node& value) {
  auto string_value = [&](std::string& into) -> std::string {
    if (value.name != "string") return fmt::format("{} must be a string", key);
    into = value.text;
    return {};
  };
  auto boolean_value = [&](bool& into) -> std::string {
    // A boolean is the element itself, not its text: <true/> arrives as a node named "true" with
    // no text.
    if (value.name != "true" && value.name != "false") return fmt::format("{} must be true or false", key);
    into = value.name == "true";
    return {};
  };
  if (key == "Label") return string_value(job.label);
  if (key == "WorkingDirectory") return string_value(job.working_directory);
  if (key == "StandardOutPath") return string_value(job.stdout_path);
  if (key == "StandardErrorPath") return string_value(job.stderr_path);
  if (key == "RunAtLoad") return boolean_value(job.run_at_load);
  if (key == "KeepAlive") return boolean_value(job.keep_alive);
  if (key == "ProgramArguments") {
    if (value.name != "array") return "ProgramArguments must be an array";
    for (const auto& item : value.children) {
      if (item->name != "string") return "ProgramArguments must hold strings";
      job.program_arguments.push_back(item->text);
    }
    return {};
  }
  if (key == "EnvironmentVariables") {
    if (value.name != "dict") return "EnvironmentVariables must be a dictionary";
    // Children come as a flat list of name, value, name, value. With four children the loop visits
    // i = 0 and i = 2, and the i + 1 bound keeps the value's index in range. A repeated name keeps
    // its last value.
    for (std::size_t i = 0; i + 1 < value.children.size(); i += 2) {
      const Node& name = *value.children[i];
      const Node& text = *value.children[i + 1];
      if (name.name != "key" || text.name != "string") return "EnvironmentVariables must map names to strings";
      job.environment[name.text] = text.text;
    }
    return {};
  }
  // Unknown keys are accepted without effect, so a property list may carry settings that this
  // supervisor does not use.
  return {};
}

}  // namespace

ReadJob read_property_list(const std::string& path) {
  gchar* raw_contents = nullptr;
  gsize length = 0;
  GError* raw_error = nullptr;
  // On failure GLib allocates the error, on success the contents; both pass at once to a
  // unique_ptr with the matching GLib release function.
  if (!g_file_get_contents(path.c_str(), &raw_contents, &length, &raw_error)) {
    std::unique_ptr<GError, ErrorDeleter> error(raw_error);
    return {std::nullopt, error->message};
  }
  std::unique_ptr<gchar, TextDeleter> contents(raw_contents);

  Node root;
  if (auto error = parse_tree(std::string(contents.get(), length), root); !error.empty()) return {std::nullopt, error};
  const Node* plist = only_child(root, "plist");
  const Node* dict = plist ? only_child(*plist, "dict") : nullptr;
  if (!dict) return {std::nullopt, "the property list holds no dictionary"};

  JobDefinition job;
  // Same pairing as in EnvironmentVariables. The first error ends the read, and the half-filled
  // job is dropped.
  for (std::size_t i = 0; i + 1 < dict->children.size(); i += 2) {
    const Node& key = *dict->children[i];
    if (key.name != "key") return {std::nullopt, "the dictionary must alternate keys and values"};
    if (auto error = apply(job, key.text, *dict->children[i + 1]); !error.empty()) return {std::nullopt, error};
  }
  // Checked after the loop because keys may come in any order. The daemon's print takes the front
  // of the argument list, so an empty list must not get through here.
  if (job.label.empty()) return {std::nullopt, "the property list has no Label"};
  if (job.program_arguments.empty()) return {std::nullopt, "the property list has no ProgramArguments"};
  return {std::move(job), {}};
}

}  // namespace agentd
