// Inspect: what an archive is and whether this system can open it, without a passphrase.
// Refuses, with the reason, what extraction would refuse anyway: a ZIP with entries in an
// encryption the system does not read, or with unencrypted files beside encrypted ones,
// and an ORX1 file of another format version. Only reads the file.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "archive/failure.hpp"

namespace brevane_lib::archive {

struct Inspection {
    std::string format;             // "ORX1 version 1" or "Zip"
    std::string detail;             // one sentence about the archive
    bool needs_passphrase = false;  // always for ORX1; for a ZIP, when a file entry is encrypted
    bool weak_encryption = false;   // a file entry uses ZipCrypto

    // {"format", "detail", "needsPassphrase", "weakEncryption"}, in that order.
    nlohmann::ordered_json to_json() const;
    // The compact JSON text of `to_json`.
    std::string json_text() const;

    bool operator==(const Inspection&) const = default;
};

Outcome<Inspection> inspect(const std::filesystem::path& archive);

}  // namespace brevane_lib::archive
