// The command bridge's one list (web/src/native/commands.contract.json) as the native
// tests read it: the commands the page may call and the argument keys each one sends.
#pragma once

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace brevane_test {

// The whole contract; a missing or unreadable file throws, which fails the test.
inline const nlohmann::ordered_json& bridge_contract() {
    static const nlohmann::ordered_json contract = [] {
        std::ifstream in(BREVANE_SOURCE_DIR "/web/src/native/commands.contract.json");
        return nlohmann::ordered_json::parse(in);
    }();
    return contract;
}

// The command names, sorted.
inline std::vector<std::string> contract_command_names() {
    std::vector<std::string> names;
    for (const auto& [name, _] : bridge_contract().at("commands").items()) names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

// A request as the page sends it in full: its required and its optional fields.
inline nlohmann::ordered_json contract_request(const std::string& type) {
    const auto& request = bridge_contract().at("requests").at(type);
    nlohmann::ordered_json full = request.at("required");
    for (const auto& [key, value] : request.at("optional").items()) full[key] = value;
    return full;
}

}  // namespace brevane_test
