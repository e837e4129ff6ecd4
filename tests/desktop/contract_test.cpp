// The native side against the bridge's one list (web/src/native/commands.contract.json),
// which the page's wrappers are checked against too: the dispatcher knows exactly the
// listed commands, each reads exactly the listed argument keys, the window grants exactly
// them, and the two requests read exactly their listed fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "desktop/assets.hpp"
#include "desktop/commands.hpp"
#include "desktop/jobs.hpp"
#include "desktop/lib.hpp"
#include "desktop/requests.hpp"
#include "desktop/shell/app.hpp"
#include "support/bridge_contract.hpp"
#include "support/opener_stand_in.hpp"
#include "support/recording.hpp"

using namespace brevane_lib;
using brevane_test::bridge_contract;
using brevane_test::contract_command_names;
using brevane_test::contract_request;
using shell::Json;

namespace {

// The sample values name nothing that exists, so every command answers at once without
// changing anything; compose_email reaches only the stand-in opener.
class BridgeContract : public brevane_test::OpenerStandIn {
protected:
    void SetUp() override {
        OpenerStandIn::SetUp();
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + work / "no-bus").c_str(), 1);
        shell::Builder builder;
        commands::register_(builder, {});
        app = std::move(builder).build_headless(shell::Context{});
    }

    // The argument object the page sends for `command`, a channel and a request in place.
    static Json arguments(const std::string& command) {
        Json args = Json::object();
        for (const auto& [key, value] : bridge_contract().at("commands").at(command).at("args").items()) {
            if (value == "$channel")
                args[key] = Json{{"__channel", 1u}, {"page", "p"}};
            else if (value.is_string() && value.get<std::string>().starts_with("$"))
                args[key] = contract_request(value.get<std::string>().substr(1));
            else
                args[key] = value;
        }
        return args;
    }

    // Dispatches the call and waits for its answer, running the main loop for the ones
    // that answer there.
    Json send(const std::string& command, const Json& args) {
        auto reply = std::make_shared<brevane_test::RecordingReply>();
        {
            shell::Invocation call(command, args, reply, sink, 1, app.get());
            EXPECT_TRUE(commands::dispatch(call)) << command;
        }
        brevane_test::spin_until([&] { return !reply->all().empty(); });
        auto all = reply->all();
        if (all.size() != 1) return Json{{"answers", all.size()}};
        return Json::parse(all.front());
    }

    std::unique_ptr<shell::App> app;
    std::shared_ptr<brevane_test::RecordingSink> sink = std::make_shared<brevane_test::RecordingSink>();
};

// Whether `envelope` is the shell's argument reader refusing `command`, whatever key it names.
bool refused_by_reader(const Json& envelope, const std::string& command) {
    if (envelope.value("ok", true) || !envelope["error"].is_string()) return false;
    const std::string error = envelope["error"];
    const std::string missing = shell::missing_key_text(command, "\x01");
    const std::string invalid = shell::invalid_arg_text(command, "\x01", "\x02");
    const std::string invalid_head = invalid.substr(0, invalid.find('\x01'));
    const std::string invalid_middle =
        invalid.substr(invalid.find('\x01') + 1, invalid.find('\x02') - invalid.find('\x01') - 1);
    return error.starts_with(missing.substr(0, missing.find('\x01'))) ||
           (error.starts_with(invalid_head) && error.find(invalid_middle) != std::string::npos);
}

}  // namespace

TEST_F(BridgeContract, TheDispatcherAndTheWindowKnowExactlyTheListedCommands) {
    const auto listed = contract_command_names();
    std::vector<std::string> dispatched(commands::command_names.begin(), commands::command_names.end());
    std::sort(dispatched.begin(), dispatched.end());
    EXPECT_EQ(dispatched, listed);
    for (const auto& name : listed) {
        EXPECT_TRUE(shell::permitted(name, lib::main_window_label, true, manifest::permitted_commands(),
                                     manifest::window_label))
            << name << " is not granted to the program's window";
        EXPECT_FALSE(shell::permitted(name, lib::main_window_label, false, manifest::permitted_commands(),
                                      manifest::window_label))
            << name << " is granted to a remote page";
        EXPECT_FALSE(shell::permitted(name, "other", true, manifest::permitted_commands(), manifest::window_label))
            << name << " is granted to another window";
    }
}

TEST_F(BridgeContract, EachCommandReadsExactlyTheListedKeys) {
    for (const auto& name : contract_command_names()) {
        const Json args = arguments(name);
        // Every key the command reads is among those sent: the reader does not refuse it.
        const Json answer = send(name, args);
        EXPECT_TRUE(answer.contains("ok")) << name << ": " << answer.dump();
        EXPECT_FALSE(refused_by_reader(answer, name)) << name << ": " << answer.dump();
        // Every key sent is read: without it the call is refused, naming that key.
        for (const auto& [key, _] : args.items()) {
            Json fewer = args;
            fewer.erase(key);
            EXPECT_EQ(send(name, fewer), (Json{{"ok", false}, {"error", shell::missing_key_text(name, key)}}))
                << name << " without " << key;
        }
    }
    EXPECT_TRUE(app->state<std::shared_ptr<commands::Jobs>>()->is_idle());
}

TEST(BridgeContractRequests, EachRequestReadsExactlyTheListedFields) {
    using Read = std::function<std::optional<std::string>(const Json&)>;  // the reader's error, if any
    const std::map<std::string, Read> readers{
        {"ProtectRequest",
         [](const Json& v) { auto r = commands::read_protect_request(v); return r ? std::nullopt : std::optional(r.error()); }},
        {"OpenRequest",
         [](const Json& v) { auto r = commands::read_open_request(v); return r ? std::nullopt : std::optional(r.error()); }},
    };
    std::vector<std::string> listed;
    for (const auto& [type, _] : bridge_contract().at("requests").items()) listed.push_back(type);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"OpenRequest", "ProtectRequest"}));

    for (const auto& [type, read] : readers) {
        const Json full = contract_request(type);
        EXPECT_EQ(read(full), std::nullopt) << type;
        const auto& fields = bridge_contract().at("requests").at(type);
        for (const auto& [key, _] : fields.at("required").items()) {
            Json fewer = full;
            fewer.erase(key);
            EXPECT_EQ(read(fewer), "missing field `" + key + "`") << type;
        }
        for (const auto& [key, _] : fields.at("optional").items()) {
            Json fewer = full;
            fewer.erase(key);
            EXPECT_EQ(read(fewer), std::nullopt) << type << " without " << key;
            // Read, not ignored: a value of no type the field takes is refused.
            Json wrong = full;
            wrong[key] = Json::object();
            EXPECT_NE(read(wrong), std::nullopt) << type << " ignores " << key;
        }
    }
}
