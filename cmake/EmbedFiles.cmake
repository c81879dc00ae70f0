# qb_embed_file(<target> <symbol> <file>): compiles <file> into <target> as the byte array
# `qb::embedded::<symbol>` (a std::span<const unsigned char>), declared in "embedded/<symbol>.hpp".
function(qb_embed_file target symbol file)
  set(out_dir ${CMAKE_BINARY_DIR}/embedded)
  set(header ${out_dir}/embedded/${symbol}.hpp)
  set(source ${out_dir}/${symbol}.cpp)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(READ ${file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  file(CONFIGURE OUTPUT ${header} CONTENT
"#pragma once
#include <span>
namespace qb::embedded {
extern const std::span<const unsigned char> ${symbol};
}
")
  file(CONFIGURE OUTPUT ${source} CONTENT
"#include \"embedded/${symbol}.hpp\"
namespace qb::embedded {
namespace { const unsigned char bytes[] = {${bytes}}; }
const std::span<const unsigned char> ${symbol}(bytes, sizeof bytes);
}
")
  target_sources(${target} PRIVATE ${source})
  target_include_directories(${target} PUBLIC ${out_dir})
endfunction()
