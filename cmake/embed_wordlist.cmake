# Turns the word list (one word a line) into a C++ array of string views.
file(STRINGS ${IN} WORDS)
list(LENGTH WORDS N)
set(BODY "")
foreach(W IN LISTS WORDS)
  string(APPEND BODY "    \"${W}\",\n")
endforeach()
file(WRITE ${OUT} "// Generated from the EFF large word list; do not edit.\n#include <array>\n#include <string_view>\nnamespace orx_archive_crypto::passphrase::detail {\nextern const std::array<std::string_view, ${N}> kWords;\nconst std::array<std::string_view, ${N}> kWords = {{\n${BODY}}};\n}\n")
