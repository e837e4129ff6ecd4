// A small page for testing the shell: a document with a module script (which sets up a
// minimal bridge client on window.bridge and shows a line of text) and an inline script that
// the policy must block; and "blank.html", a document without any text.
#pragma once

#include <span>
#include <string_view>

#include "desktop/assets.hpp"

namespace brevane_test {

std::span<const brevane_lib::assets::EmbeddedFile> page_files();
const brevane_lib::assets::EmbeddedFile* page_find(std::string_view path);
std::span<const std::string_view> page_script_hashes();

}  // namespace brevane_test
