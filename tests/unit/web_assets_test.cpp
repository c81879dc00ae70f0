// The stored web interface: the generator's tables of a small fixture build, and serving them.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "fixture_web_interface.hpp"
#include "platform/shell/app_context.hpp"
#include "platform/shell/web_assets.hpp"
#include "web_embed/brotli_compress.hpp"
#include "web_embed/inline_scripts.hpp"
#include "web_embed/path_index_builder.hpp"

namespace {

namespace fs = std::filesystem;

// Root for the relative paths below. Request paths start with a slash, and joining an absolute
// path with / would discard this root, so the tests strip that first character with substr(1)
// before joining.
const fs::path kFixtureDist = fs::path(QB_FIXTURES_DIR) / "web_dist";

// Binary mode keeps line endings and bytes such as those of the icon unchanged for exact
// comparison. A file that cannot be opened reads as an empty string rather than raising an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// SHA-256 through OpenSSL, independent of the generator's own hashing.
std::string openssl_hash_source(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EXPECT_EQ(EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr), 1);
  // A 32-byte digest encodes to 44 base64 characters plus a terminating NUL, so 45 of the 64 bytes
  // are used.
  unsigned char base64[64] = {};
  const int length = EVP_EncodeBlock(base64, digest, static_cast<int>(size));
  // EVP_EncodeBlock returns the length without the NUL. The result has the quoted form a policy
  // uses: 8 characters of prefix, 44 of base64 and the closing quote, 53 in all.
  return "'sha256-" + std::string(reinterpret_cast<char*>(base64), static_cast<std::size_t>(length)) + "'";
}

// Copies the views into owning strings so that gtest can compare them with the vectors of expected
// strings.
std::vector<std::string> as_strings(std::span<const std::string_view> views) { return {views.begin(), views.end()}; }

// The sources of one directive of a policy, or nothing when the policy lacks it.
std::optional<std::vector<std::string>> directive_sources(std::string_view policy, std::string_view name) {
  std::istringstream directives{std::string(policy)};
  std::string directive;
  // Directives are split at semicolons and then into words at white space, so extra spaces between
  // them do not matter.
  while (std::getline(directives, directive, ';')) {
    std::istringstream words(directive);
    std::string word;
    // A blank piece, such as the space after a final semicolon, has no first word and is skipped.
    // The name is compared as a whole word, so asking for script-src does not match
    // script-src-elem.
    if (!(words >> word) || word != name) continue;
    std::vector<std::string> sources;
    while (words >> word) sources.push_back(word);
    // The first directive of that name decides. One without sources gives an empty list, which
    // differs from the nullopt for a missing directive.
    return sources;
  }
  return std::nullopt;
}

bool contains(const std::vector<std::string>& items, std::string_view item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

// Built on the first call and then shared by the tests of this process. The policy comes from the
// application's own configuration, so the ServedPolicy tests that use this object check the policy
// the application is configured with, not a test copy.
const qb::WebAssets& fixture_assets() {
  static const qb::WebAssets assets(qb::generated::fixture_web_interface,
                                    qb::build_app_context().config.content_security_policy);
  return assets;
}

// Lists the regular files below the fixture root as request paths, for example
// web_dist/sub/index.html as "/sub/index.html". The directory walk has no defined order, so
// callers must not depend on the order of the result.
std::vector<std::string> fixture_files() {
  std::vector<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(kFixtureDist)) {
    if (!entry.is_regular_file()) continue;
    paths.push_back(fmt::format("/{}", entry.path().lexically_relative(kFixtureDist).generic_string()));
  }
  return paths;
}

TEST(StoredWebInterface, EveryFileOfTheBuildUnpacksToItsOriginalBytes) {
  const auto paths = fixture_files();
  // With equal counts and each fixture file found below, the tables can hold no asset that is
  // absent from the build folder.
  EXPECT_EQ(qb::generated::fixture_web_interface.assets.size(), paths.size());
  for (const auto& path : paths) {
    const qb::StoredAsset* asset = fixture_assets().find_asset(path);
    // Stops here on a missing path, because serve could answer it with the fallback page and the
    // body comparison would then hide the real cause.
    ASSERT_NE(asset, nullptr) << path;
    const auto response = fixture_assets().serve(path);
    EXPECT_EQ(response.status, 200) << path;
    EXPECT_EQ(response.body, read_file(kFixtureDist / path.substr(1))) << path;
  }
}

TEST(StoredWebInterface, StoredScriptDigestsAreTheSha256OfEachScriptFile) {
  std::set<std::string> expected;
  for (const auto& path : fixture_files()) {
    if (path.ends_with(".js") || path.ends_with(".mjs")) {
      expected.insert(openssl_hash_source(read_file(kFixtureDist / path.substr(1))));
    }
  }
  // Two scripts with different contents are expected. This also keeps the comparison below from
  // passing on two empty sets.
  ASSERT_EQ(expected.size(), 2u);
  const auto stored = as_strings(fixture_assets().stored_script_digests());
  // The set comparison ignores order, as the directory walk gives none. The size check after it
  // catches a digest stored twice, which the set would swallow.
  EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()), expected);
  EXPECT_EQ(stored.size(), expected.size());
  for (const auto& digest : stored) EXPECT_EQ(digest.size(), 53u) << digest;
}

// One fixture page with the inline scripts whose digests its policy must carry.
struct PageCase {
  std::string path;
  std::vector<std::string> inline_scripts;  // as written in the fixture page, in order
};

// Must match the fixture page byte for byte, since a digest changes with a single differing space.
const std::string kIndexConfigScript = R"(window.__FIXTURE__={page:"index"};)";
// The escapes are the UTF-8 bytes of "Grüße", which shows that digests are taken over encoded
// bytes. The literal is split before the "e" because a hex escape takes all hex digits that
// follow, and \x9fe would not fit in a char.
const std::string kIndexModuleScript = "import \"/_nuxt/chunk.mjs\"; document.title = \"Gr\xc3\xbc\xc3\x9f" "e\";";

// The policy tests pick entries by position: 0 is the index page and 2 the fallback page. Keep
// that order, and list each HTML page of the fixture, because the count is compared with the
// generated page table.
const std::vector<PageCase> kPages = {
    {"/index.html", {kIndexConfigScript, kIndexModuleScript}},
    {"/sub/index.html", {kIndexConfigScript, kIndexModuleScript}},
    {"/200.html", {R"(window.__FIXTURE__={page:"fallback"};)"}},
};

TEST(StoredWebInterface, PageDigestsAreTheSha256OfTheirInlineScriptsOnly) {
  for (const auto& page : kPages) {
    const std::string html = read_file(kFixtureDist / page.path.substr(1));
    std::vector<std::string> expected;
    for (const auto& script : page.inline_scripts) {
      // Checks that the fixture page still contains the script exactly as written above, so that
      // an edited fixture is told apart from a wrong digest.
      ASSERT_NE(html.find(">" + script + "</script>"), std::string::npos) << page.path << ": " << script;
      expected.push_back(openssl_hash_source(script));
    }
    // Comparing vectors fixes the document order and also fails on an extra digest, such as one
    // for an external script.
    EXPECT_EQ(as_strings(fixture_assets().inline_script_digests(page.path)), expected) << page.path;
  }
  EXPECT_EQ(qb::generated::fixture_web_interface.pages.size(), kPages.size());
}

TEST(StoredWebInterface, PagesWithTheSameInlineScriptsShareOneDigestList) {
  const auto first = fixture_assets().inline_script_digests("/index.html");
  const auto second = fixture_assets().inline_script_digests("/sub/index.html");
  // Without this check two empty lists could have equal data pointers and pass the next line for
  // the wrong reason.
  ASSERT_EQ(first.size(), 2u);
  // Equal addresses, not just equal contents, prove that both pages refer to the same stored
  // entries.
  EXPECT_EQ(first.data(), second.data());
  // Two digests for the script files, two shared by the index pages and one for the fallback page
  // make 5. Without sharing there would be 7.
  EXPECT_EQ(qb::generated::fixture_web_interface.script_hashes.size(), 2u + 2u + 1u);
}

struct ServeCase {
  const char* name;
  // A std::string rather than a C string, so that a request can contain a NUL byte.
  std::string request;
  int status;
  std::string mime_type;
  std::string served_file;  // fixture file whose bytes are the body; empty for a 404
};

// gtest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const ServeCase& c, std::ostream* out) { *out << c.name; }

class ServingRules : public testing::TestWithParam<ServeCase> {};

TEST_P(ServingRules, AnswersWithTheRightFile) {
  const auto& c = GetParam();
  const auto response = fixture_assets().serve(c.request);
  EXPECT_EQ(response.status, c.status);
  EXPECT_EQ(response.mime_type, c.mime_type);
  if (c.status == 200) {
    EXPECT_EQ(response.body, read_file(kFixtureDist / c.served_file));
  } else {
    // A 404 body must stay under 32 bytes, which rules out sending a page by mistake, and it
    // carries no policy.
    EXPECT_LT(response.body.size(), 32u);
    EXPECT_TRUE(response.content_security_policy.empty());
  }
}

// The cases fix these rules. An exact file wins, then the index.html of a folder. A missing name
// with an extension is a 404 at the root or under /_nuxt, but elsewhere it is a page address and
// gets 200.html, as do names without an extension. Parent segments, NUL bytes and malformed
// percent escapes are 404 even where the path would resolve to a real file, as in
// "/sub/../index.html". NulInRoute passes its length of 11 because a plain literal would end at
// the NUL.
INSTANTIATE_TEST_SUITE_P(
    Requests, ServingRules,
    testing::Values(
        ServeCase{"Root", "/", 200, "text/html", "index.html"},
        ServeCase{"EmptyPath", "", 200, "text/html", "index.html"},
        ServeCase{"ExactPage", "/index.html", 200, "text/html", "index.html"},
        ServeCase{"Script", "/_nuxt/app.js", 200, "text/javascript", "_nuxt/app.js"},
        ServeCase{"ModuleScript", "/_nuxt/chunk.mjs", 200, "text/javascript", "_nuxt/chunk.mjs"},
        ServeCase{"StyleSheet", "/_nuxt/style.css", 200, "text/css", "_nuxt/style.css"},
        ServeCase{"Json", "/data.json", 200, "application/json", "data.json"},
        ServeCase{"SvgIcon", "/favicon.svg", 200, "image/svg+xml", "favicon.svg"},
        ServeCase{"BinaryIcon", "/favicon.ico", 200, "image/x-icon", "favicon.ico"},
        ServeCase{"EmptyFile", "/empty.txt", 200, "text/plain", "empty.txt"},
        ServeCase{"FolderIndex", "/sub", 200, "text/html", "sub/index.html"},
        ServeCase{"FolderIndexWithSlash", "/sub/", 200, "text/html", "sub/index.html"},
        ServeCase{"QueryIgnored", "/_nuxt/app.js?v=3", 200, "text/javascript", "_nuxt/app.js"},
        ServeCase{"PercentEncoded", "/%5Fnuxt/app%2Ejs", 200, "text/javascript", "_nuxt/app.js"},
        ServeCase{"RouteFallsBackToSinglePage", "/settings", 200, "text/html", "200.html"},
        ServeCase{"NestedRouteFallsBack", "/settings/mcp/", 200, "text/html", "200.html"},
        ServeCase{"MissingScript", "/_nuxt/missing.js", 404, "text/plain", ""},
        ServeCase{"MissingNestedAsset", "/_nuxt/builds/missing.json", 404, "text/plain", ""},
        ServeCase{"MissingRootFile", "/missing.png", 404, "text/plain", ""},
        ServeCase{"PageAddressEndingInAFileName", "/projects/p-1/files/README.md", 200, "text/html", "200.html"},
        ServeCase{"EncodedPageAddressEndingInAFileName", "/projects/p%2D1/files/docs%2Fguide.md", 200, "text/html",
                  "200.html"},
        ServeCase{"FileNameUnderAFolderOfPagesIsAPageAddress", "/sub/logo.png", 200, "text/html", "200.html"},
        ServeCase{"AssetFolderWithoutExtensionFallsBack", "/_nuxt/route", 200, "text/html", "200.html"},
        ServeCase{"ParentSegment", "/sub/../index.html", 404, "text/plain", ""},
        ServeCase{"EncodedParentSegment", "/%2e%2E/index.html", 404, "text/plain", ""},
        ServeCase{"EncodedSlashParent", "/sub%2F..%2Findex.html", 404, "text/plain", ""},
        ServeCase{"TrailingParentRoute", "/settings/..", 404, "text/plain", ""},
        ServeCase{"EncodedNul", "/index.html%00", 404, "text/plain", ""},
        ServeCase{"NulInRoute", std::string("/settings\0x", 11), 404, "text/plain", ""},
        ServeCase{"BrokenEscape", "/settings%zz", 404, "text/plain", ""},
        ServeCase{"TruncatedEscape", "/settings%4", 404, "text/plain", ""}),
    [](const testing::TestParamInfo<ServeCase>& info) { return info.param.name; });

TEST(ServedPolicy, HtmlPageCarriesItsOwnAndTheStoredScriptDigests) {
  const auto response = fixture_assets().serve("/");
  const auto script_src = directive_sources(response.content_security_policy, "script-src");
  ASSERT_TRUE(script_src);
  // The digests of the script files are added to the page's policy along with those of its own
  // inline scripts.
  for (const auto& digest : fixture_assets().stored_script_digests()) EXPECT_TRUE(contains(*script_src, digest));
  for (const auto& script : kPages[0].inline_scripts) EXPECT_TRUE(contains(*script_src, openssl_hash_source(script)));
  // The fallback page's script must not be admitted here: digests belong to the page served, not
  // to the whole build.
  EXPECT_FALSE(contains(*script_src, openssl_hash_source(kPages[2].inline_scripts[0])));
  EXPECT_TRUE(contains(*script_src, "'self'"));
}

// The request names no file, so the digests must follow the page that is actually sent. Taking
// them from the requested address or from the index page would block the fallback page's own
// script.
TEST(ServedPolicy, SinglePageFallbackCarriesTheFallbackPageDigests) {
  const auto response = fixture_assets().serve("/settings/mcp");
  const auto script_src = directive_sources(response.content_security_policy, "script-src");
  ASSERT_TRUE(script_src);
  EXPECT_TRUE(contains(*script_src, openssl_hash_source(kPages[2].inline_scripts[0])));
  EXPECT_FALSE(contains(*script_src, openssl_hash_source(kPages[0].inline_scripts[0])));
}

TEST(ServedPolicy, HtmlPolicyAdmitsRemoteAndLoopbackConnectionsAndObjectUrls) {
  // Kept as an owning string because the response is a temporary that ends with this statement.
  const std::string policy = fixture_assets().serve("/index.html").content_security_policy;
  const auto connect = directive_sources(policy, "connect-src");
  ASSERT_TRUE(connect);
  for (const char* source : {"'self'", "https:", "wss:", "http://localhost:*", "http://127.0.0.1:*", "ws://localhost:*",
                             "ws://127.0.0.1:*", "quorbital://app"}) {
    EXPECT_TRUE(contains(*connect, source)) << source;
  }
  // A bare "http:" would admit unencrypted connections to any host, whereas the list above names
  // plain HTTP for loopback hosts only.
  EXPECT_FALSE(contains(*connect, "http:"));
  // Exact comparison: an additional source or a changed order fails, unlike the connect-src check
  // above, which only looks for the named sources.
  EXPECT_EQ(directive_sources(policy, "img-src"), (std::vector<std::string>{"'self'", "data:", "blob:"}));
  EXPECT_EQ(directive_sources(policy, "media-src"), (std::vector<std::string>{"'self'", "data:", "blob:"}));
  EXPECT_EQ(directive_sources(policy, "default-src"), (std::vector<std::string>{"'self'"}));
}

TEST(ServedPolicy, OnlyHtmlResponsesCarryAPolicy) {
  for (const char* path : {"/_nuxt/app.js", "/_nuxt/style.css", "/data.json", "/favicon.svg"}) {
    EXPECT_TRUE(fixture_assets().serve(path).content_security_policy.empty()) << path;
  }
}

TEST(ServedPolicy, DigestsGoIntoScriptSrcAndOtherDirectivesStayAsWritten) {
  const std::vector<std::string_view> stored{"'sha256-A'"};
  const std::vector<std::string_view> page{"'sha256-B'", "'sha256-C'"};
  // New sources follow the existing ones, stored digests before page digests. The double space
  // before img-src becomes a single one in the result, so the words of other directives are kept
  // but not the spacing between directives.
  EXPECT_EQ(qb::policy_with_script_sources("default-src 'self'; script-src 'self' 'unsafe-inline';  img-src data:;",
                                           stored, page),
            "default-src 'self'; script-src 'self' 'unsafe-inline' 'sha256-A' 'sha256-B' 'sha256-C'; img-src data:;");
  // script-src-elem merely starts with the same letters and stays unchanged. The input lacks a
  // final semicolon and the result gains one.
  EXPECT_EQ(qb::policy_with_script_sources("script-src-elem 'self'; script-src 'self'", stored, {}),
            "script-src-elem 'self'; script-src 'self' 'sha256-A';");
}

TEST(SinglePageFallback, UsesIndexWhenTheBuildHasNoFallbackPage) {
  const std::string html = "<!DOCTYPE html><title>only</title>";
  auto brotli = qb::tools::brotli_compress(html, true);
  ASSERT_TRUE(brotli);
  // An asset holds its path, the compressed bytes and the size before compression.
  const qb::StoredAsset assets[] = {{"/index.html", *brotli, html.size()}};
  // With one asset there is only one slot, so a single bucket with seed 0 already places it.
  const std::uint32_t seeds[] = {0};
  const qb::WebAssetTables tables{assets, {seeds}, {}, 0, {}, {}};
  const qb::WebAssets web(tables, "script-src 'self';");
  // There is no 200.html here, so /index.html must answer the routes, including the nested address
  // that ends in a file name. No digests are given either, so the policy comes back unchanged.
  for (const char* route : {"/", "/settings", "/a/b/c", "/a/b/README.md"}) {
    const auto response = web.serve(route);
    EXPECT_EQ(response.status, 200) << route;
    EXPECT_EQ(response.body, html) << route;
    EXPECT_EQ(response.content_security_policy, "script-src 'self';") << route;
  }
  // A missing file name at the root stays a 404 and does not receive the index page.
  EXPECT_EQ(web.serve("/app.js").status, 404);
}

// Covers a lookup in a table of zero slots, where neither a file nor a fallback page exists.
TEST(SinglePageFallback, EmptyBuildAnswersNotFound) {
  const qb::WebAssets web(qb::WebAssetTables{}, "script-src 'self';");
  EXPECT_EQ(web.serve("/").status, 404);
  EXPECT_EQ(web.serve("/settings").status, 404);
}

TEST(PathIndex, PlacesEveryPathOfALargeBuildInItsOwnSlot) {
  std::vector<std::string> paths;
  // Distinct numbers keep the paths unique: i = 0 gives "/_nuxt/0.css", i = 1 gives
  // "/_nuxt/7919.js" and i = 3 gives "/_nuxt/23757.css". With the 40 routes there are 740 paths.
  for (int i = 0; i < 700; ++i) paths.push_back("/_nuxt/" + std::to_string(i * 7919) + (i % 3 ? ".js" : ".css"));
  for (int i = 0; i < 40; ++i) paths.push_back("/route" + std::to_string(i) + "/index.html");
  auto index = qb::tools::build_path_index(paths);
  ASSERT_TRUE(index) << index.error();
  std::set<std::size_t> slots;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::size_t slot = qb::perfect_hash_slot(paths[i], {index->bucket_seeds}, paths.size());
    // The builder and the lookup must compute the same slot from the same seeds and path count;
    // otherwise a stored file would be looked for in the wrong place.
    EXPECT_EQ(slot, index->slot_of_path[i]) << paths[i];
    slots.insert(slot);
  }
  // 740 different slots for 740 paths mean that no two paths collide.
  EXPECT_EQ(slots.size(), paths.size());
}

// Equal paths hash to the same slot under any seed, so no assignment can separate them and the
// builder has to report failure.
TEST(PathIndex, RefusesDuplicatePaths) {
  EXPECT_FALSE(qb::tools::build_path_index({"/a.js", "/b.js", "/a.js"}));
}

struct InlineCase {
  const char* name;
  std::string html;
  std::vector<std::string> scripts;
};

void PrintTo(const InlineCase& c, std::ostream* out) { *out << c.name; }

class InlineScripts : public testing::TestWithParam<InlineCase> {};

// The lists must agree in content and order. A script missed here would lack its digest in the
// policy, and a listed one that never runs would add a needless source.
TEST_P(InlineScripts, FindsExactlyTheScriptsTheBrowserRuns) {
  EXPECT_EQ(qb::tools::executable_inline_scripts(GetParam().html), GetParam().scripts);
}

// A src attribute excludes a script even if it has a body. The type is trimmed and compared
// without regard to case, an empty type runs, and parameters after it make the script data.
// Browsers hash the text after parsing, so "a\r\nb\rc\n" becomes "a\nb\nc\n". Tags inside
// comments, titles and styles are plain text, and "</scripty>" does not close a script because its
// name goes on after "script".
INSTANTIATE_TEST_SUITE_P(
    Pages, InlineScripts,
    testing::Values(
        InlineCase{"Classic", "<p>x</p><script>a=1</script>", {"a=1"}},
        InlineCase{"InDocumentOrder", "<script>one</script><div></div><script>two</script>", {"one", "two"}},
        InlineCase{"ExternalSkipped", R"(<script src="/x.js"></script><script src=/y.js>ignored</script>)", {}},
        InlineCase{"JsonDataSkipped", R"(<script type="application/json">{"a":1}</script>)", {}},
        InlineCase{"OtherDataSkipped", R"(<script type="text/template"><b></b></script>)", {}},
        InlineCase{"ModuleAndImportMapRun",
                   R"(<script type="importmap">{"imports":{}}</script><script type='module'>import "x"</script>)",
                   {R"({"imports":{}})", R"(import "x")"}},
        InlineCase{"JavaScriptTypeAnyCase", R"(<script type=" Text/JavaScript ">b()</script>)", {"b()"}},
        InlineCase{"TypeWithParametersIsData", R"(<script type="text/javascript; charset=utf-8">g()</script>)", {}},
        InlineCase{"EmptyTypeRuns", R"(<script type="">c()</script>)", {"c()"}},
        InlineCase{"UppercaseTags", "<SCRIPT>d()</SCRIPT >", {"d()"}},
        InlineCase{"LineBreaksAsTheParserSeesThem", "<script>a\r\nb\rc\n</script>", {"a\nb\nc\n"}},
        InlineCase{"CommentSkipped", "<!-- <script>no()</script> --><script>yes()</script>", {"yes()"}},
        InlineCase{"TitleTextSkipped", "<title><script>no()</script></title><script>yes()</script>", {"yes()"}},
        InlineCase{"StyleTextSkipped", "<style>a::after{content:'<script>'}</style><script>yes()</script>", {"yes()"}},
        InlineCase{"QuotedGreaterThan", R"(<script data-x="a>b">e()</script>)", {"e()"}},
        InlineCase{"LookalikeEndTagInside", "<script>a</scripty>b</script>", {"a</scripty>b"}},
        InlineCase{"LookalikeElement", "<scripts>no()</scripts><script>yes()</script>", {"yes()"}},
        InlineCase{"EmptyScriptSkipped", "<script></script>", {}},
        InlineCase{"UnterminatedSkipped", "<script>never()", {}},
        InlineCase{"FirstTypeAttributeWins", R"(<script type="module" type="application/json">f()</script>)", {"f()"}}),
    [](const testing::TestParamInfo<InlineCase>& info) { return info.param.name; });

}  // namespace
