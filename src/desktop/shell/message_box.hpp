// The shell's message box: a question with two buttons over a window.
//
// Main thread only. Showing the box returns at once; the main loop goes on while it is
// up, and its answer arrives later as a call on the main thread.
#pragma once

#include <functional>
#include <string>

#include "desktop/shell/app.hpp"

namespace brevane_lib::shell {

enum class MessageKind { Info, Warning, Error };

struct MessageBox {
    std::string title;
    std::string text;
    MessageKind kind = MessageKind::Info;
    std::string accept;   // the accepting button's label
    std::string decline;  // the declining button's label, which has the focus
};

// Puts `box` up over `parent`. `answer` is called once, with true when the accepting
// button was chosen and false for the declining one or a box closed without a choice;
// never when the box goes with its parent.
void show_message_box(Window& parent, const MessageBox& box, std::function<void(bool accepted)> answer);

}  // namespace brevane_lib::shell
