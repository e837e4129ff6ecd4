/*
 * Adapts WebKit's script messages and page calls to the bridge's Reply and ChannelSink. Both may
 * be used from any thread, so every WebKit call and every release of a WebKit reference is posted
 * to the main queue. The PageState the sink checks is read only inside those posted tasks, on the
 * main thread.
 */
#include "desktop/shell/page_bridge.hpp"

#include <webkit2/webkit2.h>

#include "desktop/shell/main_queue.hpp"

namespace brevane_lib::shell {

namespace {

class PageSink final : public ChannelSink {
public:
    explicit PageSink(std::shared_ptr<PageState> page) : page_(std::move(page)) {}
    void deliver(std::uint64_t generation, std::uint64_t id, std::string page_token, std::string text) override {
        post_to_main([page = page_, generation, id, token = std::move(page_token), text = std::move(text)] {
            // The generation is the one the channel was made under: a message for a document since
            // replaced, or for a view that is gone, is dropped.
            if (!page->view || page->generation != generation) return;
            GVariantBuilder args;
            g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
            // The id goes to the page as a JavaScript number.
            g_variant_builder_add(&args, "{sv}", "id", g_variant_new_double(static_cast<double>(id)));
            g_variant_builder_add(&args, "{sv}", "page", g_variant_new_string(token.c_str()));
            g_variant_builder_add(&args, "{sv}", "text", g_variant_new_string(text.c_str()));
            // No callback: the call's result and any error are not waited for.
            webkit_web_view_call_async_javascript_function(
                page->view, "window.__brevaneChannel(id, page, text);", -1, g_variant_builder_end(&args), nullptr,
                nullptr, nullptr, nullptr, nullptr);
        });
    }

private:
    std::shared_ptr<PageState> page_;
};

// The reply and its script context are released on the main thread.
class ScriptReply final : public Reply {
public:
    // References are taken at once, on the thread WebKit gave the message on, and both are
    // released together later.
    ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    ~ScriptReply() override {
        // A reply never sent still has its references released, on the main thread.
        if (reply_) post_to_main([r = reply_, c = context_] { release(r, c); });
    }
    void send(std::string envelope) override {
        WebKitScriptMessageReply* reply = reply_;
        JSCContext* context = context_;
        // Clearing the fields first makes a second send do nothing and leaves the destructor
        // nothing to release.
        reply_ = nullptr;
        context_ = nullptr;
        if (!reply) return;
        post_to_main([reply, context, envelope = std::move(envelope)] {
            // The value is made in the message's own script context, the one the reply belongs to.
            JSCValue* value = jsc_value_new_string(context, envelope.c_str());
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
            release(reply, context);
        });
    }

private:
    static void release(WebKitScriptMessageReply* reply, JSCContext* context) {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

}  // namespace

std::string message_text(JSCValue* message) {
    std::string text;
    if (jsc_value_is_string(message)) {
        char* chars = jsc_value_to_string(message);
        // A failed conversion gives empty text, as does a message that is not a string.
        text = chars ? chars : "";
        g_free(chars);
    }
    return text;
}

std::shared_ptr<Reply> script_reply(WebKitScriptMessageReply* reply, JSCValue* message) {
    return std::make_shared<ScriptReply>(reply, jsc_value_get_context(message));
}

std::shared_ptr<ChannelSink> page_sink(std::shared_ptr<PageState> page) {
    return std::make_shared<PageSink>(std::move(page));
}

}  // namespace brevane_lib::shell
