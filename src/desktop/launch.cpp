/*
 * Turns the command line into the launch request and forwards drag-and-drop events to the page. In
 * the piped form the paths come from standard input instead, read line by line before anything
 * else. The resulting arguments either name a subcommand followed by paths or are all paths
 * themselves. Drop events go through the Drops holder, whose channel is set by watch_drag_drop and
 * used by forward_drop under one lock.
 */
#include "desktop/launch.hpp"

#include <cerrno>

#include <unistd.h>

#include "desktop/fatal.hpp"
#include "orx_archive_crypto/error.hpp"

namespace brevane_lib::commands {

using orx_archive_crypto::error::is_utf8;
using orx_archive_crypto::error::lossy_utf8;

shell::Json to_json(const LaunchRequest& request) {
    shell::Json out = shell::Json::object();
    if (!request.action)
        out["action"] = nullptr;
    else
        out["action"] = *request.action == LaunchAction::Protect ? "protect" : "open";
    out["paths"] = request.paths;
    out["classic"] = request.classic;
    return out;
}

// Example: args {prog, --paths-from-stdin} with input "a\r\n\nb\r" give {prog, "a", "b\r"}: the
// empty line is skipped and the final carriage return stays with its name.
std::vector<std::string> piped_paths(std::vector<std::string> args, int input) {
    if (args.size() != 2 || args[1] != "--paths-from-stdin") return args;
    std::vector<std::string> out{args[0]};
    std::string pending;
    std::size_t total = 0;
    bool valid = true;
    // One finished line: stop for good at the first that is not UTF-8. Only a carriage
    // return before a line feed belongs to the line break; one at the very end is the name's.
    auto take = [&](std::string line, bool before_line_feed) {
        if (before_line_feed && !line.empty() && line.back() == '\r') line.pop_back();
        // Lines already taken stay in the list; the invalid line and everything after it are
        // dropped, and reading stops.
        if (!is_utf8(line)) {
            valid = false;
            return;
        }
        if (!line.empty()) out.push_back(std::move(line));
    };
    char buffer[piped_read_size];
    while (valid && total < piped_limit) {
        // Never asks for more than the limit leaves, so at most piped_limit bytes are consumed.
        std::size_t want = std::min(sizeof buffer, piped_limit - total);
        ssize_t got = ::read(input, buffer, want);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return out;  // a read error ends the list; the unfinished line is dropped
        if (got == 0) break;
        total += static_cast<std::size_t>(got);
        std::string_view chunk(buffer, static_cast<std::size_t>(got));
        std::size_t at;
        while (valid && (at = chunk.find('\n')) != std::string_view::npos) {
            pending.append(chunk.substr(0, at));
            take(std::move(pending), true);
            pending.clear();
            chunk.remove_prefix(at + 1);
        }
        pending.append(chunk);
    }
    // End of input, or the limit, which ends it the same way: the rest is a line.
    if (valid && !pending.empty()) take(std::move(pending), false);
    return out;
}

namespace {

// Example: "Docs/Backup.ZIP/" is cut to "Backup.ZIP" and matches; ".zip" and "notes" do not, since
// a leading dot or no dot gives no extension.
bool opens_as_archive(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return false;
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    std::string ext(name.substr(dot + 1));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext == "zip" || ext == "orxz";
}

}  // namespace

LaunchRequest launch_request(const std::vector<std::string>& args) {
    std::vector<std::string> texts;
    for (const auto& a : args) texts.push_back(lossy_utf8(a));
    LaunchRequest request;
    if (texts.empty()) return request;
    const std::string& first = texts.front();
    std::vector<std::string> rest(texts.begin() + 1, texts.end());
    // Example: {"encrypt-zip", "a", "b"} gives Protect with paths a and b and classic set;
    // "extract" alone gives a request with no action and no paths.
    if (first == "encrypt-zip" || first == "encrypt" || first == "extract") {
        if (rest.empty()) return request;
        request.action = first == "extract" ? LaunchAction::Open : LaunchAction::Protect;
        request.paths = std::move(rest);
        request.classic = first == "encrypt-zip";
        return request;
    }
    // Without a subcommand every argument is a path: a single archive-named argument opens it, and
    // anything else, several archives included, is protected. The name test uses the raw argument,
    // not the converted text.
    request.action = texts.size() == 1 && opens_as_archive(args.front()) ? LaunchAction::Open : LaunchAction::Protect;
    request.paths = std::move(texts);
    return request;
}

namespace {
constexpr std::string_view kDropsPoisoned = "the drop channel is never poisoned";
}

void Drops::watch(shell::Channel channel) {
    lib::or_stop(kDropsPoisoned, [&] {
        std::lock_guard guard(lock_);
        channel_ = std::move(channel);
    });
}

bool Drops::send(const shell::Json& event) {
    bool sent = false;
    lib::or_stop(kDropsPoisoned, [&] {
        std::lock_guard guard(lock_);
        // The text is sent while the lock is held, so watch cannot replace the channel in the
        // middle of a send.
        if (!channel_) return;
        std::string text = shell::dump(event);
        try {
            channel_->send(std::move(text));
            sent = true;
        } catch (...) {
            // The page has gone or is reloading: this message is lost, the channel stays.
        }
    });
    return sent;
}

void watch_drag_drop(Drops& drops, shell::Channel channel) { drops.watch(std::move(channel)); }

std::optional<shell::Json> drop_event(const shell::WindowEvent& event) {
    using Kind = shell::WindowEvent::Kind;
    shell::Json out = shell::Json::object();
    switch (event.kind) {
        case Kind::DragEnter: out["kind"] = "enter"; return out;
        case Kind::DragLeave: out["kind"] = "leave"; return out;
        case Kind::DragDrop: {
            out["kind"] = "drop";
            shell::Json paths = shell::Json::array();
            for (const auto& p : event.paths) paths.push_back(lossy_utf8(p));
            out["paths"] = std::move(paths);
            return out;
        }
        // Any other window event, hovering included, gives no message.
        default: return std::nullopt;
    }
}

bool forward_drop(Drops& drops, const shell::WindowEvent& event) {
    auto message = drop_event(event);
    return message && drops.send(*message);
}

}  // namespace brevane_lib::commands
