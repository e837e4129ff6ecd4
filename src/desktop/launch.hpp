// What the program was started for, and files dragged onto the window.
//
// The command line is read once at start-up (in the "--paths-from-stdin" form, from
// standard input) into a `LaunchRequest` that never changes; drag-and-drop window events
// go to the one drop channel the page registered last, if any.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/shell/app.hpp"
#include "desktop/shell/bridge.hpp"

namespace brevane_lib::commands {

enum class LaunchAction { Protect, Open };

struct LaunchRequest {
    std::optional<LaunchAction> action;
    std::vector<std::string> paths;
    bool classic = false;
};

// {"action":"protect"|"open"|null,"paths":[...],"classic":bool}
shell::Json to_json(const LaunchRequest& request);

// Managed state: the request computed at start-up.
struct Launch {
    LaunchRequest request;
};

// Standard input limits of the "--paths-from-stdin" form.
inline constexpr std::size_t piped_read_size = 8192;
inline constexpr std::size_t piped_limit = 16u * 1024 * 1024;

// With exactly two arguments of which the second is "--paths-from-stdin": the first
// followed by the lines read from `input` (a descriptor); otherwise `args` unchanged
// and `input` untouched.
std::vector<std::string> piped_paths(std::vector<std::string> args, int input);

// The request the arguments (operating-system strings) stand for.
LaunchRequest launch_request(const std::vector<std::string>& args);

// Managed state: the page's drop channel, replaced by every `watch_drag_drop`.
class Drops {
public:
    void watch(shell::Channel channel);
    // Sends `event` on the stored channel, if any, while holding the lock; whether there was one.
    bool send(const shell::Json& event);

private:
    std::mutex lock_;
    std::optional<shell::Channel> channel_;
};

void watch_drag_drop(Drops& drops, shell::Channel channel);
// The message a window event makes on the drop channel: nothing for hovering and for
// events that are not drag and drop.
std::optional<shell::Json> drop_event(const shell::WindowEvent& event);
// Whether the page's drop channel was given the event's message (none for hovering, none before
// the page has watched for drops).
bool forward_drop(Drops& drops, const shell::WindowEvent& event);

}  // namespace brevane_lib::commands
