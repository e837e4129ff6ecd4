// The command bridge between the page and the native side, without any GTK in it.
//
// A call from the page is one JSON text {"command": name, "args": {...}}; its answer is
// always one JSON text, the envelope {"ok":true,"value":...} or {"ok":false,"error":...},
// so a rejection keeps its JSON shape (a Failure object, or a plain text). Channels are
// written by the page as {"__channel": id, "page": token}; a channel remembers the
// document generation it was made in, and messages for an older document are dropped.
// Invariants: every call is answered exactly once (an invocation dropped unanswered
// answers null); answers and channel messages may be sent from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace brevane_lib::shell {

using Json = nlohmann::ordered_json;

class App;

// Compact JSON text; invalid UTF-8 inside strings becomes U+FFFD instead of failing.
std::string dump(const Json& value);

// The answer's JSON text: {"ok":true,"value":value} or {"ok":false,"error":value}.
std::string envelope(bool ok, const Json& value);

// Where an invocation's envelope goes. Implementations are thread-safe.
class Reply {
public:
    virtual ~Reply() = default;
    virtual void send(std::string envelope) = 0;
};

// Where channel messages go. Implementations are thread-safe and never fail.
class ChannelSink {
public:
    virtual ~ChannelSink() = default;
    virtual void deliver(std::uint64_t generation, std::uint64_t id, std::string page, std::string text) = 0;
};

// A channel the page created and passed as an argument.
class Channel {
public:
    Channel() = default;
    Channel(std::shared_ptr<ChannelSink> sink, std::uint64_t generation, std::uint64_t id, std::string page)
        : sink_(std::move(sink)), generation_(generation), id_(id), page_(std::move(page)) {}
    // Sends one message; it reaches the page after every message sent before it on this
    // channel, or is dropped when the page that made the channel is gone.
    void send(std::string text) const;
    std::uint64_t id() const { return id_; }
    const std::string& page() const { return page_; }

private:
    std::shared_ptr<ChannelSink> sink_;
    std::uint64_t generation_ = 0;
    std::uint64_t id_ = 0;
    std::string page_;
};

// One command call that passed the permission check.
class Invocation {
public:
    Invocation(std::string command, Json args, std::shared_ptr<Reply> reply,
               std::shared_ptr<ChannelSink> sink = {}, std::uint64_t generation = 0, App* app = nullptr);
    Invocation(Invocation&&) noexcept = default;
    Invocation& operator=(Invocation&&) noexcept = default;
    ~Invocation();

    const std::string& command() const { return command_; }
    const Json& args() const { return args_; }
    App& app() const { return *app_; }

    void resolve(const Json& value);
    void reject(const Json& value);
    // For the shell, when no command takes the call: the means to answer it, taken out
    // so that the invocation no longer answers by itself.
    std::shared_ptr<Reply> take_reply() { return std::move(reply_); }

    // Makes the channel that a channel reference denotes, in this call's document.
    Channel channel(std::uint64_t id, std::string page) const { return Channel(sink_, generation_, id, std::move(page)); }

private:
    void finish(bool ok, const Json& value);
    std::string command_;
    Json args_;
    std::shared_ptr<Reply> reply_;
    std::shared_ptr<ChannelSink> sink_;
    std::uint64_t generation_ = 0;
    App* app_ = nullptr;
};

// The shell's argument reader. Each gives the value under `key` read as the wanted type,
// or the shell's rejection text naming the command and the key.
std::expected<std::string, std::string> arg_text(const Invocation& call, std::string_view key);
std::expected<bool, std::string> arg_bool(const Invocation& call, std::string_view key);
std::expected<std::uint64_t, std::string> arg_u64(const Invocation& call, std::string_view key);
std::expected<std::vector<std::string>, std::string> arg_texts(const Invocation& call, std::string_view key);
std::expected<Channel, std::string> arg_channel(const Invocation& call, std::string_view key);
// For structured values: `read` gives the value or the JSON reader's error text.
template <class T>
using ValueReader = std::function<std::expected<T, std::string>(const Json&)>;
template <class T>
std::expected<T, std::string> arg_value(const Invocation& call, std::string_view key, const ValueReader<T>& read);

// How a JSON value is named in the reader's error texts ("a string", "null", ...).
std::string describe_type(const Json& value);

// The shell's own rejection texts (never shaped like a Failure).
std::string not_found_text(std::string_view command);
std::string not_permitted_text(std::string_view command, std::string_view window, bool local);
std::string missing_key_text(std::string_view command, std::string_view key);
std::string invalid_arg_text(std::string_view command, std::string_view key, std::string_view why);

// The permission check: one of `commands`, from the window `allowed_window`, on a local page.
bool permitted(std::string_view command, std::string_view window, bool local,
               std::span<const std::string_view> commands, std::string_view allowed_window);

// A page message parsed: the command name and its argument object (an absent or null
// "args" is an empty object), or nothing when the message is not a call.
struct Call {
    std::string command;
    Json args;
};
std::expected<Call, std::string> parse_call(std::string_view message);

// --- details of arg_value ---
const Json* find_arg(const Invocation& call, std::string_view key);

template <class T>
std::expected<T, std::string> arg_value(const Invocation& call, std::string_view key, const ValueReader<T>& read) {
    const Json* value = find_arg(call, key);
    if (!value) return std::unexpected(missing_key_text(call.command(), key));
    auto result = read(*value);
    if (!result) return std::unexpected(invalid_arg_text(call.command(), key, result.error()));
    return result;
}

}  // namespace brevane_lib::shell
