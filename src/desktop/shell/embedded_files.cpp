/*
 * Serves the embedded, Brotli-compressed files to a WebKit context on the app's scheme.
 * serve_embedded_files registers serve_file with a heap Served record, which WebKit deletes
 * through the destroy callback. Each request is looked up with the context's find_file,
 * decompressed by respond into a fresh buffer, and answered with its MIME type and a nosniff
 * header; an HTML file also gets the policy built by served_policy. When a ScriptHold is given,
 * script requests wait in it until release answers them through the same respond, and any still
 * waiting when it is destroyed fail as cancelled.
 */
#include "desktop/shell/embedded_files.hpp"

#include <cstdint>
#include <utility>

#include <brotli/decode.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "desktop/shell/test_hook.hpp"

namespace brevane_lib::shell {

// Splits on ';' and keeps every directive as written, so for "default-src 'self'; script-src
// 'self'" and the hash "sha256-A" the result is "default-src 'self'; script-src 'self'
// 'sha256-A'".
std::string served_policy(std::string_view policy, std::span<const std::string_view> script_hashes) {
    std::string sources;
    for (auto hash : script_hashes) {
        sources += " '";
        sources += hash;
        sources += '\'';
    }
    std::string out;
    bool found = false;
    std::size_t start = 0;
    // The "<=" also visits the text after the last ';', even when it is empty; an empty policy is
    // one empty directive, so the result is just the added script-src.
    while (start <= policy.size()) {
        std::size_t end = policy.find(';', start);
        if (end == std::string_view::npos) end = policy.size();
        std::string directive(policy.substr(start, end - start));
        std::size_t first = directive.find_first_not_of(" \t");
        if (first != std::string::npos) {
            std::size_t name_end = directive.find_first_of(" \t", first);
            std::string name = directive.substr(first, name_end == std::string::npos ? std::string::npos : name_end - first);
            // Only the first script-src directive gets the hashes; any later one is copied
            // unchanged.
            if (name == "script-src" && !found) {
                // Trailing blanks are cut so each hash joins with a single space; `last` exists
                // because `first` did.
                std::size_t last = directive.find_last_not_of(" \t");
                directive = directive.substr(0, last + 1) + sources;
                found = true;
            }
        }
        if (start > 0) out += ';';
        out += directive;
        start = end + 1;
    }
    // For example, "default-src 'none'" becomes "default-src 'none'; script-src 'self'
    // 'sha256-A'".
    if (!found) {
        if (!out.empty()) out += "; ";
        out += "script-src 'self'" + sources;
    }
    return out;
}

std::string with_root_attribute(std::string_view html, std::string_view attribute) {
    constexpr std::string_view tag = "<html";
    std::size_t at = 0;
    // The match is case-sensitive, and a "<html" at the very end of the text is not taken.
    // "<htmlx" is skipped by going on from just past the tag.
    while (!attribute.empty() && (at = html.find(tag, at)) != std::string_view::npos) {
        std::size_t after = at + tag.size();
        if (after < html.size() && std::string_view(" \t\n\r\f>").find(html[after]) != std::string_view::npos) {
            std::string out(html.substr(0, after));
            out += ' ';
            out += attribute;
            out += html.substr(after);
            return out;
        }
        at = after;
    }
    return std::string(html);
}

namespace {

void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* text) {
    GError* error = g_error_new_literal(G_IO_ERROR, code, text);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// The data WebKit hands to serve_file for every request on the scheme; `context` is borrowed and
// must outlive the web context.
struct Served {
    const Context* context;
    std::shared_ptr<ScriptHold> hold;
    std::string root_attribute;
};

void respond(WebKitURISchemeRequest* request, const Context& context, std::string_view root_attribute = {}) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // A URI that fails is_app_uri, or a context without find_file, is answered as not found.
    const assets::EmbeddedFile* file = is_app_uri(uri) && context.find_file
                                           ? context.find_file(webkit_uri_scheme_request_get_path(request))
                                           : nullptr;
    if (!file) {
        finish_with_error(request, G_IO_ERROR_NOT_FOUND, "not found");
        return;
    }
    // Decompressed into a new buffer on every request; the table keeps nothing decoded.
    auto* bytes = static_cast<std::uint8_t*>(g_malloc(file->size ? file->size : 1));
    // `decoded` goes in as the buffer's capacity and comes out as the bytes written; any length
    // other than the recorded size counts as damage.
    std::size_t decoded = file->size;
    if (BrotliDecoderDecompress(file->brotli.size(), file->brotli.data(), &decoded, bytes) != BROTLI_DECODER_RESULT_SUCCESS ||
        decoded != file->size) {
        g_free(bytes);
        finish_with_error(request, G_IO_ERROR_INVALID_DATA, "damaged embedded file");
        return;
    }
    std::string mime(file->mime);
    // A script's sent length is whatever test_hook::served_script_size returns for the decoded
    // length.
    if (mime == "text/javascript") decoded = test_hook::served_script_size(decoded);
    if (mime == "text/html" && !root_attribute.empty()) {
        std::string marked = with_root_attribute(
            std::string_view(reinterpret_cast<const char*>(bytes), decoded), root_attribute);
        g_free(bytes);
        decoded = marked.size();
        // The marked text is copied into GLib memory because g_bytes_new_take takes ownership of a
        // g_malloc'd buffer.
        bytes = static_cast<std::uint8_t*>(g_memdup2(marked.data(), decoded ? decoded : 1));
    }
    GInputStream* stream = g_memory_input_stream_new_from_bytes(g_bytes_new_take(bytes, decoded));
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(decoded));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    if (mime == "text/html") {
        std::string policy = served_policy(context.content_security_policy, context.script_hashes);
        soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    // Only this function's references are dropped, after the request has been finished with the
    // response.
    g_object_unref(response);
    g_object_unref(stream);
}

bool is_script(WebKitURISchemeRequest* request, const Context& context) {
    const assets::EmbeddedFile* file =
        context.find_file ? context.find_file(webkit_uri_scheme_request_get_path(request)) : nullptr;
    return file && file->mime == "text/javascript";
}

// With no hold, for a non-script, or once the hold is released, the file is served at once;
// otherwise the request waits in the hold.
void serve_file(WebKitURISchemeRequest* request, gpointer data) {
    const auto& served = *static_cast<const Served*>(data);
    if (!served.hold || !is_script(request, *served.context) || !served.hold->hold(request, *served.context))
        respond(request, *served.context, served.root_attribute);
}

}  // namespace

bool ScriptHold::hold(WebKitURISchemeRequest* request, const Context& context) {
    if (released_) return false;
    // The reference keeps the request alive until release or the destructor answers it.
    held_.emplace_back(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), &context);
    return true;
}

void ScriptHold::release() {
    // The flag is set first, so scripts that arrive later go straight through. The exchange
    // empties held_, so the destructor never answers these requests a second time.
    released_ = true;
    for (auto [request, context] : std::exchange(held_, {})) {
        respond(request, *context);
        g_object_unref(request);
    }
}

ScriptHold::~ScriptHold() {
    for (auto [request, context] : held_) {
        finish_with_error(request, G_IO_ERROR_CANCELLED, "the page is gone");
        g_object_unref(request);
    }
}

void serve_embedded_files(WebKitWebContext* web_context, const Context& context, std::shared_ptr<ScriptHold> hold,
                          std::string root_attribute) {
    std::string scheme(app_scheme);
    webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), serve_file,
                                           new Served{&context, std::move(hold), std::move(root_attribute)},
                                           [](gpointer data) { delete static_cast<Served*>(data); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    // The scheme is marked secure and CORS-enabled in the context's security manager.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace brevane_lib::shell
