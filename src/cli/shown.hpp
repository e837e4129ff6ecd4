// How orx-zip shows a name, a path or a sentence that quotes one on standard output or
// standard error. A name inside an archive may hold any character but "/" and NUL, so a
// hostile archive could otherwise end a line early, move the cursor, rewrite what the
// terminal shows ("name\r\e[2K"), reverse the rest of the line ("\u202e"), or make one
// result read as two lines to a script.
//
// Invariant: the result holds no control character (U+0000-U+001F, U+007F-U+009F), no
// bidirectional control (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) and no line
// or paragraph separator (U+2028, U+2029), and maps different texts to different results:
// a line feed becomes "\n", a carriage return "\r", a tab "\t", every other control "\x"
// and the two lower-case hex digits of its code point (ESC is "\x1b", U+0085 is "\x85"),
// each of the others "\u" and the four lower-case hex digits of its code point (U+202E is
// "\u202e"), and a backslash itself "\\". Everything else that is valid UTF-8 (accents,
// CJK, emoji) stays as it is; ill-formed UTF-8 shows as U+FFFD, as in every message.
#pragma once

#include <string>
#include <string_view>

namespace brevane_lib::cli {

std::string shown(std::string_view text);

}  // namespace brevane_lib::cli
