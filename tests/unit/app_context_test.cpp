// The application context built from config/app.json, and the checks its generator makes.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app_config/app_config_reader.hpp"
#include "platform/shell/app_context.hpp"

namespace {

// Decodes padded Base64 and gives an empty string when EVP_DecodeBlock refuses the text. The text
// needs at least two characters, since the last two are searched for padding. The buffer is as
// long as the input, which is enough because four characters give three bytes.
std::string base64_decode(std::string_view text) {
  std::string bytes(text.size(), '\0');
  const int size = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                   reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (size < 0) return {};
  // EVP_DecodeBlock counts padding as zero bytes, so those are cut off: "QQ==" reports 3 bytes,
  // two '=' are subtracted, and the single byte "A" remains.
  bytes.resize(static_cast<std::size_t>(size) - static_cast<std::size_t>(std::count(text.end() - 2, text.end(), '=')));
  return bytes;
}

// Splits at semicolons and keeps the first word of each piece, so "default-src 'self'; img-src *;"
// gives "default-src" and "img-src". Reading with >> skips the space after a semicolon, and a
// blank piece adds no name.
std::vector<std::string> directive_names(std::string_view policy) {
  std::istringstream directives{std::string(policy)};
  std::vector<std::string> names;
  std::string directive;
  while (std::getline(directives, directive, ';')) {
    std::istringstream words(directive);
    std::string name;
    if (words >> name) names.push_back(name);
  }
  return names;
}

// These values are written out here on purpose as literals, so a new version in the configuration
// has to be entered in this test as well.
TEST(AppContext, CarriesTheProductIdentity) {
  const auto context = qb::build_app_context();
  EXPECT_EQ(context.config.product_name, "Quorbital");
  EXPECT_EQ(context.config.version, "0.0.1-rc.83");
  EXPECT_EQ(context.config.identifier, "com.quorbital.dev");
  EXPECT_EQ(context.config.dev_url, "http://localhost:5175/");
}

TEST(AppContext, ConfiguresTheMainWindow) {
  // If the context is returned by value, binding the reference directly to a member keeps the
  // whole temporary alive until the end of the test. Putting a function that returns a reference
  // into this chain would lose that.
  const auto& window = qb::build_app_context().config.main_window;
  struct Case {
    const char* what;
    int actual, expected;
  };
  for (const auto& c : {Case{"width", window.width, 1024}, Case{"height", window.height, 680},
                        Case{"min_width", window.min_width, 900}, Case{"min_height", window.min_height, 600}}) {
    EXPECT_EQ(c.actual, c.expected) << c.what;
  }
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.page, "index.html");
  EXPECT_EQ(window.title, "Quorbital");
}

// Seven names and seven semicolons, with one at the very end, together show that each directive is
// closed. The text must also stay on one line, because an HTTP header value cannot hold a line
// break.
TEST(AppContext, PolicyListsItsDirectivesInOrderEachEndedBySemicolon) {
  const std::string policy = qb::build_app_context().config.content_security_policy;
  EXPECT_EQ(directive_names(policy), (std::vector<std::string>{"default-src", "connect-src", "style-src", "script-src",
                                                               "img-src", "media-src", "frame-src"}));
  EXPECT_TRUE(policy.ends_with(';'));
  EXPECT_EQ(policy.find('\n'), std::string::npos);
  EXPECT_EQ(std::count(policy.begin(), policy.end(), ';'), 7);
  EXPECT_NE(policy.find("script-src 'self' 'unsafe-inline' 'unsafe-eval';"), std::string::npos);
  // The semicolon at the end of the searched text matters: it shows that the list stops after
  // "https:" and that no further source follows.
  EXPECT_NE(policy.find("frame-src http://localhost:5176 http://127.0.0.1:5176 https://quorbital.dev "
                        "https://app.quorbital.dev blob: http://localhost:* http://127.0.0.1:* https:;"),
            std::string::npos);
}

// The key is wrapped twice. The outer Base64 holds a two-line minisign key file, and its second
// line is Base64 again, for 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the key
// itself.
TEST(AppContext, UpdatesComeFromTheUpdateHostSignedByAMinisignKey) {
  const auto& config = qb::build_app_context().config;
  EXPECT_EQ(config.update_endpoints,
            (std::vector<std::string>{"https://updates.quorbital.dev/updates/latest-online.json"}));
  // The comment line has 40 characters of fixed text and 16 of key id, the key line has 56, and
  // each ends with a line break: 114 bytes, which Base64 turns into 152 characters without
  // padding.
  ASSERT_EQ(config.update_pubkey.size(), 152u);
  const std::string file = base64_decode(config.update_pubkey);
  const auto line_end = file.find('\n');
  ASSERT_NE(line_end, std::string::npos);
  const std::string comment = file.substr(0, line_end);
  ASSERT_TRUE(comment.starts_with("untrusted comment: minisign public key: ")) << comment;
  const std::string key_id_hex = comment.substr(comment.size() - 16);
  // Subtracting 2 leaves out both line breaks, the one after the comment and the one that ends the
  // file: 114 - 56 - 2 gives the 56 characters of the key line.
  const std::string key = base64_decode(file.substr(line_end + 1, file.size() - line_end - 2));
  ASSERT_EQ(key.size(), 42u);
  EXPECT_EQ(key.substr(0, 2), "Ed");
  // The comment names the key id as a little-endian number.
  std::string key_id_from_bytes;
  // Bytes 2 to 9 hold the key id and are read backwards, so the highest byte comes first. The cast
  // keeps bytes above 0x7F from being formatted as negative numbers, and two digits per byte keep
  // leading zeros, for 16 digits in all.
  for (int i = 9; i >= 2; --i) key_id_from_bytes += fmt::format("{:02X}", static_cast<unsigned char>(key[i]));
  EXPECT_EQ(key_id_hex, key_id_from_bytes);
}

TEST(AppContext, ServesTheEmbeddedWebInterface) {
  const auto context = qb::build_app_context();
  ASSERT_NE(context.assets, nullptr);
  // Compares pointers: two separately built contexts have to share one set of assets.
  EXPECT_EQ(qb::build_app_context().assets, context.assets);
  const auto page = context.assets->serve("/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.mime_type, "text/html");
  EXPECT_NE(page.body.find("<html"), std::string::npos);
  EXPECT_TRUE(page.content_security_policy.starts_with("default-src 'self'; connect-src"));
  EXPECT_NE(page.content_security_policy.find("'sha256-"), std::string::npos);
  EXPECT_EQ(context.assets->serve("/some/route").status, 200);
}

// The configuration file with one setting replaced, for the generator's checks.
std::string configuration_with(const std::function<void(nlohmann::ordered_json&)>& change) {
  // Only the parsed copy is changed, so the file on disk stays as it is for the next case. An
  // ordered_json keeps members in file order, where the plain json type would sort them by name.
  std::ifstream in(QB_APP_CONFIG_JSON);
  auto json = nlohmann::ordered_json::parse(in);
  change(json);
  return json.dump();
}

TEST(AppConfigGenerator, AcceptsTheProjectConfiguration) {
  const auto app = qb::tools::read_app_config(configuration_with([](auto&) {}));
  ASSERT_TRUE(app) << app.error();
  // Compares what the generator reads from the file now with what is built into the program, so
  // the two cannot drift apart unnoticed.
  EXPECT_EQ(qb::tools::policy_text(app->content_security_policy),
            qb::build_app_context().config.content_security_policy);
}

// One way to spoil a good configuration, with a part of the sentence that has to explain it. The
// name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct BadConfigCase {
  const char* name;
  std::function<void(nlohmann::ordered_json&)> change;
  std::string sentence_part;
};

// Stands apart from the table below because configuration_with always returns well-formed JSON and
// cannot produce a text that breaks off.
TEST(AppConfigGenerator, RefusesTextThatIsNotJson) {
  const auto app = qb::tools::read_app_config("{\"identity\": ");
  ASSERT_FALSE(app);
  EXPECT_TRUE(app.error().starts_with("The application configuration is not usable: ")) << app.error();
}

// GoogleTest finds this function through the namespace of the type and prints the case's name
// instead of its raw bytes.
void PrintTo(const BadConfigCase& c, std::ostream* out) { *out << c.name; }

class AppConfigGeneratorRefuses : public testing::TestWithParam<BadConfigCase> {};

TEST_P(AppConfigGeneratorRefuses, NamesWhatIsWrong) {
  const auto app = qb::tools::read_app_config(configuration_with(GetParam().change));
  ASSERT_FALSE(app);
  EXPECT_NE(app.error().find(GetParam().sentence_part), std::string::npos) << app.error();
}

// Each case changes one thing in a configuration that is otherwise accepted, so the refusal can be
// traced to that change. For example, the width of 800 is a valid number but lies below the
// minimum width of 900, while "1024" as text already has the wrong type.
INSTANTIATE_TEST_SUITE_P(
    Configurations, AppConfigGeneratorRefuses,
    testing::Values(
        BadConfigCase{"NotAnObject", [](auto& j) { j = nlohmann::ordered_json::array(); }, "not usable"},
        BadConfigCase{"MissingVersion", [](auto& j) { j["identity"].erase("version"); }, "version"},
        BadConfigCase{"VersionNotSemantic", [](auto& j) { j["identity"]["version"] = "0.0.1.rc83"; },
                      "semantic version"},
        BadConfigCase{"WidthNotNumber", [](auto& j) { j["windows"][0]["width"] = "1024"; }, "not usable"},
        BadConfigCase{"NoMainWindow", [](auto& j) { j["windows"][0]["label"] = "other"; }, "\"main\""},
        BadConfigCase{"BelowMinimumSize", [](auto& j) { j["windows"][0]["width"] = 800; }, "minimum size"},
        BadConfigCase{"NoScriptSrc",
                      [](auto& j) {
                        auto& policy = j["contentSecurityPolicy"];
                        for (auto it = policy.begin(); it != policy.end(); ++it) {
                          if ((*it)["directive"] == "script-src") {
                            // Erasing invalidates the iterator, so the loop has to end right here.
                            policy.erase(it);
                            break;
                          }
                        }
                      },
                      "script-src"},
        BadConfigCase{"SourceWithSemicolon",
                      [](auto& j) { j["contentSecurityPolicy"][0]["sources"][0] = "'self'; script-src *"; },
                      "not one token"},
        BadConfigCase{"PlainHttpUpdates",
                      [](auto& j) { j["updater"]["endpoints"][0] = "http://updates.quorbital.dev/latest.json"; },
                      "HTTPS"},
        BadConfigCase{"NoUpdateEndpoint", [](auto& j) { j["updater"]["endpoints"] = nlohmann::ordered_json::array(); },
                      "empty"},
        BadConfigCase{"PubkeyNotBase64", [](auto& j) { j["updater"]["pubkey"] = "not base64!"; }, "minisign"},
        BadConfigCase{"PubkeyOfWrongShape",
                      [](auto& j) { j["updater"]["pubkey"] = "dW50cnVzdGVkIGNvbW1lbnQ6IHgKZUdWNQo="; },
                      "minisign"}),
    [](const testing::TestParamInfo<BadConfigCase>& info) { return info.param.name; });

}  // namespace
