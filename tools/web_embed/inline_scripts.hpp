#pragma once
// Finding the inline scripts of an HTML page that a browser runs, and so checks against the
// page's content-security policy.

#include <string>
#include <string_view>
#include <vector>

namespace qb::tools {

// The text of every inline <script> element the browser would execute, in document order, exactly
// as it hashes it (line breaks normalised to LF as the HTML parser does). Left out: scripts with a
// `src` attribute, empty scripts, scripts still open at the end of the document, and data blocks
// (a `type` that is not JavaScript, a module, an import map or speculation rules, such as
// "application/json"). Comments and the raw text of <style>, <title> and <textarea> are skipped.
std::vector<std::string> executable_inline_scripts(std::string_view html);

}  // namespace qb::tools
