// "Show in folder" for a file: the desktop's file manager asked on the session bus to show
// it selected, and the opener on its folder when no file manager answers. Runs on a
// private session bus (ctest starts it under dbus-run-session), never on a user's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gio/gio.h>
#include <unistd.h>

#include "archive-crypto/support/fs_scratch.hpp"
#include "desktop/services.hpp"
#include "desktop/support/opener_stand_in.hpp"
#include "support/hang_guard.hpp"

using namespace brevane_lib;
using brevane_test::Answered;
using brevane_test::spin_until;

namespace {

constexpr const char* name = "org.freedesktop.FileManager1";
constexpr const char* interface_xml =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' name='URIs' direction='in'/>"
    "<arg type='s' name='StartupId' direction='in'/></method>"
    "</interface></node>";

// A file manager on its own connection to the bus, owning the well-known name, that
// answers ShowItems as told and records every call.
class StandInFileManager {
public:
    enum class Mode { Shows, Refuses, NeverAnswers };
    struct Call {
        std::vector<std::string> uris;
        std::string startup_id;
        bool operator==(const Call&) const = default;
        friend void PrintTo(const Call& call, std::ostream* out) {
            *out << "ShowItems([";
            for (const auto& uri : call.uris) *out << '"' << uri << "\" ";
            *out << "], \"" << call.startup_id << "\")";
        }
    };

    explicit StandInFileManager(Mode mode) : mode_(mode) {
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        connection_ = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_free(address);
        if (!connection_) return;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interface_xml, nullptr);
        static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
        g_dbus_connection_register_object(connection_, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable,
                                          this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        owner_ = g_bus_own_name_on_connection(
            connection_, name, G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer self) { static_cast<StandInFileManager*>(self)->owned_ = true; },
            nullptr, this, nullptr);
        spin_until([&] { return owned_; });
    }
    ~StandInFileManager() {
        for (GDBusMethodInvocation* pending : unanswered_)
            g_dbus_method_invocation_return_dbus_error(pending, "org.freedesktop.DBus.Error.Failed", "test over");
        if (owner_) g_bus_unown_name(owner_);
        if (connection_) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
    }
    bool ready() const { return owned_; }
    std::vector<Call> calls;

private:
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<StandInFileManager*>(data);
        Call call;
        if (std::string(method) == "ShowItems") {
            GVariantIter* uris = nullptr;
            const gchar* startup = nullptr;
            g_variant_get(parameters, "(as&s)", &uris, &startup);
            const gchar* uri = nullptr;
            while (g_variant_iter_next(uris, "&s", &uri)) call.uris.emplace_back(uri);
            g_variant_iter_free(uris);
            call.startup_id = startup;
        }
        self->calls.push_back(std::move(call));
        switch (self->mode_) {
            case Mode::Shows: g_dbus_method_invocation_return_value(invocation, nullptr); break;
            case Mode::Refuses:
                g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "no");
                break;
            case Mode::NeverAnswers: self->unanswered_.push_back(invocation); break;
        }
    }

    Mode mode_;
    GDBusConnection* connection_ = nullptr;
    guint owner_ = 0;
    bool owned_ = false;
    std::vector<GDBusMethodInvocation*> unanswered_;
};

class FileManagerOnTheBus : public brevane_test::OpenerStandIn {
protected:
    void SetUp() override {
        // Owning the file manager's name on a user's own bus would take it from theirs.
        ASSERT_NE(std::getenv("BREVANE_PRIVATE_BUS"), nullptr) << "run through ctest, under dbus-run-session";
        OpenerStandIn::SetUp();
        orx_test::make_dir(work / "dir");
        orx_test::write_file(work / "dir/a file é.txt", "x");
    }
    // Shows `path` and gives the answer. The stand-ins answer or end whenever the machine
    // lets them: they are waited for as long as a hang guard would; only a file manager that
    // never answers is waited out, and the wait for it decides nothing.
    std::string show(const std::string& path, commands::Waits waits = kAnswering) {
        Answered answered;
        commands::show_in_folder(path, answered.take(), waits);
        return answered.wait();
    }
    static constexpr commands::Waits kAnswering{brevane_test::kHangGuard, brevane_test::kHangGuard};
    static constexpr commands::Waits kNeverAnswers{brevane_test::kHangGuard, std::chrono::milliseconds(300)};
};

}  // namespace

TEST_F(FileManagerOnTheBus, AFileIsShownSelectedByTheFileManager) {
    StandInFileManager manager(StandInFileManager::Mode::Shows);
    ASSERT_TRUE(manager.ready());
    const std::string uri = "file://" + work.path() + "/dir/a%20file%20%C3%A9.txt";
    EXPECT_EQ(show(work / "dir/a file é.txt"), "null");
    ASSERT_EQ(0, chdir(work.path().c_str()));
    EXPECT_EQ(show("dir/../dir/a file é.txt"), "null");  // relative: from the current folder
    using Call = StandInFileManager::Call;
    EXPECT_EQ(manager.calls, (std::vector<Call>{{{uri}, ""}, {{uri}, ""}}));
    EXPECT_EQ(recorded(50).args, "");  // the opener was not needed
}

TEST_F(FileManagerOnTheBus, AFolderOpensThroughTheOpenerAsBefore) {
    StandInFileManager manager(StandInFileManager::Mode::Shows);
    ASSERT_TRUE(manager.ready());
    EXPECT_EQ(show(work / "dir"), "null");
    EXPECT_EQ(recorded().args, "1|" + work / "dir" + "|");
    EXPECT_TRUE(manager.calls.empty());
}

TEST_F(FileManagerOnTheBus, WhenNoFileManagerAnswersTheFolderOpens) {
    struct Case {
        const char* what;
        std::optional<StandInFileManager::Mode> mode;  // none: nothing owns the name
        commands::Waits waits;
    };
    const Case cases[] = {
        {"no file manager", std::nullopt, kAnswering},
        {"an error", StandInFileManager::Mode::Refuses, kAnswering},
        {"no answer in time", StandInFileManager::Mode::NeverAnswers, kNeverAnswers},
    };
    for (const Case& c : cases) {
        std::optional<StandInFileManager> manager;
        if (c.mode) manager.emplace(*c.mode);
        EXPECT_EQ(show(work / "dir/a file é.txt", c.waits), "null") << c.what;
        EXPECT_EQ(recorded().args, "1|" + work / "dir" + "|") << c.what;
        if (manager) {
            // The call may reach a file manager that never answers after the folder opened.
            spin_until([&] { return !manager->calls.empty(); });
            EXPECT_EQ(manager->calls.size(), 1u) << c.what;
        }
    }
    // And when the opener then fails too, the page hears of it.
    setenv("OPENER_ENDS", "exit 3", 1);
    EXPECT_EQ(show(work / "dir/a file é.txt"), R"({"kind":"other","message":"Could not open the file manager."})");
}
