// Serving the embedded files to the window under the content security policy.
//
// The page comes only from the app's own scheme: each file is decompressed into a new
// buffer on every request, and an HTML file is sent with the policy, to which the hash
// source of every embedded script is added. Nothing else is served.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "desktop/shell/app.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace brevane_lib::shell {

// The policy sent with an HTML file: `policy` with every hash source added to its
// script-src directive, which is created with 'self' when the policy has none.
std::string served_policy(std::string_view policy, std::span<const std::string_view> script_hashes);

// Serves the files of `context` on the app's scheme in `web_context`, and makes that
// scheme a secure one. `context` must outlive `web_context`.
void serve_embedded_files(WebKitWebContext* web_context, const Context& context);

}  // namespace brevane_lib::shell
