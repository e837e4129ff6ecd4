// Serving the embedded files to the window under the content security policy.
//
// The page comes only from the app's own scheme: each file is decompressed into a new
// buffer on every request, and an HTML file is sent with the policy, to which the hash
// source of every embedded script is added. Nothing else is served.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/shell/app.hpp"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace brevane_lib::shell {

// The policy sent with an HTML file: `policy` with every hash source added to its
// script-src directive, which is created with 'self' when the policy has none.
std::string served_policy(std::string_view policy, std::span<const std::string_view> script_hashes);

// `html` with `attribute` (a bare name) added to its root element's start tag, the first
// "<html" followed by white space or ">"; unchanged without one, or with no attribute.
std::string with_root_attribute(std::string_view html, std::string_view attribute);

// The page's scripts, held back until the page has first painted. The document arrives with
// its first page's markup in it: held, its script cannot run (and keep the page from being
// drawn) before that markup is on screen; it takes the page over right after.
class ScriptHold {
public:
    ScriptHold() = default;
    ~ScriptHold();  // requests still held fail: their page is gone
    ScriptHold(const ScriptHold&) = delete;
    ScriptHold& operator=(const ScriptHold&) = delete;

    // Keeps a script's request until the release, or, once released, says so (false): it is
    // served at once.
    bool hold(WebKitURISchemeRequest* request, const Context& context);
    // Serves the held scripts; later ones are served at once.
    void release();

private:
    bool released_ = false;
    std::vector<std::pair<WebKitURISchemeRequest*, const Context*>> held_;
};

// Serves the files of `context` on the app's scheme in `web_context`, and makes that
// scheme a secure one; with `hold`, scripts wait for its release; with `root_attribute`, every
// document carries it on its root element. `context` must outlive `web_context`.
void serve_embedded_files(WebKitWebContext* web_context, const Context& context,
                          std::shared_ptr<ScriptHold> hold = nullptr, std::string root_attribute = {});

}  // namespace brevane_lib::shell
