// The shell's message box: a question with two buttons over a window.
//
// Main thread only. Showing the box returns at once; the main loop goes on while it is
// up, and its answer arrives later as a call on the main thread.
#pragma once

#include <functional>
#include <memory>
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

// A box on screen. Main thread only; harmless to use once the box has gone.
class ShownBox {
public:
    explicit ShownBox(GtkWidget* dialog);
    ~ShownBox();
    ShownBox(const ShownBox&) = delete;
    ShownBox& operator=(const ShownBox&) = delete;
    // Whether the box is still on screen: not answered, dismissed or gone with its parent.
    bool is_up() const { return dialog_ != nullptr; }
    void set_text(const std::string& text);
    // Takes the box down without an answer.
    void dismiss();

private:
    GtkWidget* dialog_;
};

// Puts `box` up over `parent`. `answer` is called once, with true when the accepting
// button was chosen and false for the declining one or a box closed without a choice;
// never when the box is dismissed or goes with its parent.
std::shared_ptr<ShownBox> show_message_box(Window& parent, const MessageBox& box,
                                           std::function<void(bool accepted)> answer);

}  // namespace brevane_lib::shell
