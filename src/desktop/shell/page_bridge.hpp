// The bridge's two roads through WebKit for one window: a command call arrives as a script
// message with a reply, and answers and channel messages go back to the page.
//
// Answers and channel messages may be sent from any thread; they reach WebKit on the main
// thread through the main-thread queue. A channel message goes to the page only while the
// view exists and still shows the document the channel was made in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "desktop/shell/bridge.hpp"

typedef struct _JSCValue JSCValue;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _WebKitWebView WebKitWebView;

namespace brevane_lib::shell {

// The name of the page's message handler: window.webkit.messageHandlers.brevane.
inline constexpr const char* message_handler_name = "brevane";

// What the channels of one window need from the main thread: the view while it exists
// and the generation of the document it shows (bumped on every committed load).
struct PageState {
    WebKitWebView* view = nullptr;
    std::uint64_t generation = 0;
};

// The text of a script message (empty when it is not a string).
std::string message_text(JSCValue* message);

// Answers the script message `message` through `reply`, exactly once.
std::shared_ptr<Reply> script_reply(WebKitScriptMessageReply* reply, JSCValue* message);

// Delivers channel messages to the page of `page`, in posting order.
std::shared_ptr<ChannelSink> page_sink(std::shared_ptr<PageState> page);

}  // namespace brevane_lib::shell
