/*
 * Turns page messages into calls and answers into envelopes. `parse_call` reads the message and
 * `permitted` checks the command. An `Invocation` then carries the arguments and the reply until
 * `resolve`, `reject` or its destructor sends one envelope, with "ok" and either "value" or
 * "error". The `arg_*` readers look up a key in the argument object. They build the shell's error
 * texts for a missing key or a wrong type, naming both the command and the key.
 */
#include "desktop/shell/bridge.hpp"

#include <algorithm>

namespace brevane_lib::shell {

// Compact output with non-ASCII kept as is. Invalid UTF-8 is replaced instead of throwing, so any
// string can be sent back.
std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string envelope(bool ok, const Json& value) {
    Json out = Json::object();
    out["ok"] = ok;
    // For example, `envelope(false, "x")` holds "ok": false and "error": "x", and there is never
    // both a value and an error.
    out[ok ? "value" : "error"] = value;
    return dump(out);
}

void Channel::send(std::string text) const {
    // A channel without a sink sends nothing. The generation, id and page go with the text to the
    // sink.
    if (sink_) sink_->deliver(generation_, id_, page_, std::move(text));
}

Invocation::Invocation(std::string command, Json args, std::shared_ptr<Reply> reply,
                       std::shared_ptr<ChannelSink> sink, std::uint64_t generation, App* app)
    : command_(std::move(command)), args_(std::move(args)), reply_(std::move(reply)), sink_(std::move(sink)),
      generation_(generation), app_(app) {}

Invocation::~Invocation() {
    // A command that forgot to answer must not leave the page's promise pending forever.
    if (reply_) finish(true, nullptr);
}

void Invocation::resolve(const Json& value) { finish(true, value); }
void Invocation::reject(const Json& value) { finish(false, value); }

void Invocation::finish(bool ok, const Json& value) {
    // Only the first answer is sent; later `resolve`, `reject` or destruction do nothing.
    if (!reply_) return;
    // `reply_` is emptied before sending, so a `finish` reached during `send` finds no reply.
    auto reply = std::move(reply_);
    reply_.reset();
    reply->send(envelope(ok, value));
}

const Json* find_arg(const Invocation& call, std::string_view key) {
    const Json& args = call.args();
    // Arguments that are not an object hold no keys, so every lookup reports a missing key.
    if (!args.is_object()) return nullptr;
    auto it = args.find(std::string(key));
    return it == args.end() ? nullptr : &*it;
}

std::string describe_type(const Json& v) {
    if (v.is_null()) return "null";
    if (v.is_boolean()) return "a boolean";
    // Unsigned is tested first because non-negative integers are unsigned here, which leaves "a
    // negative integer" only for values below zero.
    if (v.is_number_unsigned()) return "an integer";
    if (v.is_number_integer()) return "a negative integer";
    if (v.is_number()) return "a floating-point number";
    if (v.is_string()) return "a string";
    if (v.is_array()) return "an array";
    return "an object";
}

namespace {

// A missing key gives `missing_key_text`. A reader's failure is wrapped with the command and key.
// For example, key `path` given 5 reads "invalid args `path` for command `x`: invalid type: an
// integer, expected a string".
template <class T, class F>
std::expected<T, std::string> read_key(const Invocation& call, std::string_view key, F read) {
    const Json* value = find_arg(call, key);
    if (!value) return std::unexpected(missing_key_text(call.command(), key));
    std::expected<T, std::string> result = read(*value);
    if (!result) return std::unexpected(invalid_arg_text(call.command(), key, result.error()));
    return result;
}

}  // namespace

std::expected<std::string, std::string> arg_text(const Invocation& call, std::string_view key) {
    return read_key<std::string>(call, key, [](const Json& v) -> std::expected<std::string, std::string> {
        if (!v.is_string()) return std::unexpected("invalid type: " + describe_type(v) + ", expected a string");
        return v.get<std::string>();
    });
}

std::expected<bool, std::string> arg_bool(const Invocation& call, std::string_view key) {
    return read_key<bool>(call, key, [](const Json& v) -> std::expected<bool, std::string> {
        if (!v.is_boolean()) return std::unexpected("invalid type: " + describe_type(v) + ", expected a boolean");
        return v.get<bool>();
    });
}

std::expected<std::uint64_t, std::string> arg_u64(const Invocation& call, std::string_view key) {
    return read_key<std::uint64_t>(call, key, [](const Json& v) -> std::expected<std::uint64_t, std::string> {
        // Negative numbers and floating-point numbers are rejected, including whole ones such as
        // 3.0.
        if (!v.is_number_unsigned()) return std::unexpected("invalid type: " + describe_type(v) + ", expected u64");
        return v.get<std::uint64_t>();
    });
}

std::expected<std::vector<std::string>, std::string> arg_texts(const Invocation& call, std::string_view key) {
    using R = std::expected<std::vector<std::string>, std::string>;
    return read_key<std::vector<std::string>>(call, key, [](const Json& v) -> R {
        if (!v.is_array()) return std::unexpected("invalid type: " + describe_type(v) + ", expected a sequence");
        std::vector<std::string> out;
        for (const Json& item : v) {
            // The first non-string item ends the read; the text does not say which item it was.
            if (!item.is_string()) return std::unexpected("invalid type: " + describe_type(item) + ", expected a string");
            out.push_back(item.get<std::string>());
        }
        return out;
    });
}

std::expected<Channel, std::string> arg_channel(const Invocation& call, std::string_view key) {
    return read_key<Channel>(call, key, [&call](const Json& v) -> std::expected<Channel, std::string> {
        if (!v.is_object()) return std::unexpected("invalid type: " + describe_type(v) + ", expected a channel");
        auto id = v.find("__channel");
        auto page = v.find("page");
        // A channel needs an unsigned "__channel" id and a string "page"; any other shape gets the
        // same short text.
        if (id == v.end() || !id->is_number_unsigned() || page == v.end() || !page->is_string())
            return std::unexpected(std::string("expected a channel"));
        return call.channel(id->get<std::uint64_t>(), page->get<std::string>());
    });
}

std::string not_found_text(std::string_view command) {
    return "command " + std::string(command) + " not found";
}

std::string not_permitted_text(std::string_view command, std::string_view window, bool local) {
    // A page outside the app is reported first, without naming the window.
    if (!local) return std::string(command) + " not allowed from a page outside the app";
    return std::string(command) + " not allowed on window " + std::string(window);
}

std::string missing_key_text(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string invalid_arg_text(std::string_view command, std::string_view key, std::string_view why) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(why);
}

bool permitted(std::string_view command, std::string_view window, bool local,
               std::span<const std::string_view> commands, std::string_view allowed_window) {
    // All three conditions must hold; an empty command list permits nothing.
    return local && window == allowed_window && std::find(commands.begin(), commands.end(), command) != commands.end();
}

std::expected<Call, std::string> parse_call(std::string_view message) {
    // Parsing without exceptions: malformed text comes back as a discarded value instead of
    // throwing.
    Json parsed = Json::parse(message, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::unexpected(std::string("the call is not a JSON object"));
    auto command = parsed.find("command");
    if (command == parsed.end() || !command->is_string())
        return std::unexpected(std::string("the call names no command"));
    Call call{command->get<std::string>(), Json::object()};
    auto args = parsed.find("args");
    // Absent or null args stay an empty object, so the key readers report a missing key. Any other
    // value is kept as given.
    if (args != parsed.end() && !args->is_null()) call.args = std::move(*args);
    return call;
}

}  // namespace brevane_lib::shell
