/*
 * Tests reading open and protect requests from parsed JSON. Each accepts an object form with named
 * fields, ignoring unknown ones, or an array form of fixed length. The result is either the
 * request or an error message whose exact wording is pinned here. Paths holding a NUL byte are
 * refused in either form. The answers to started jobs must serialize compactly, in declared field
 * order, with absent values as null.
 */
#include <gtest/gtest.h>

#include <string>

#include "desktop/requests.hpp"

using namespace brevane_lib::commands;
using brevane_lib::shell::Json;

namespace {

// Flattens a result into archive|passphrase|into|sha. A present optional is quoted and an absent
// one reads none, so an empty string can be told apart from a missing value.
std::string show(const std::expected<OpenRequest, std::string>& r) {
    if (!r) return "error: " + r.error();
    auto opt = [](const std::optional<std::string>& o) { return o ? "\"" + *o + "\"" : std::string("none"); };
    return r->archive + "|" + r->passphrase + "|" + opt(r->into) + "|" + opt(r->expected_sha256);
}

// Each input is followed by a comma, so no inputs at all yields a string starting with the format
// marker.
std::string show(const std::expected<ProtectRequest, std::string>& r) {
    if (!r) return "error: " + r.error();
    std::string out;
    for (const auto& i : r->inputs) out += i + ",";
    out += r->format == Format::Compatible ? "|compatible|" : "|default|";
    out += r->passphrase ? *r->passphrase : "none";
    return out;
}

}  // namespace

TEST(OpenRequestReading, ObjectAndArrayForms) {
    struct Case {
        const char* json;
        const char* expected;
    };
    // The passphrase is required even when empty, while into and expectedSha256 may be missing or
    // null. The array form needs three or four elements: a third, possibly null, for into and an
    // optional fourth for the hash. A non-object, non-array value such as a string or null is
    // rejected by type.
    const Case cases[] = {
        {R"({"archive":"/a.zip","passphrase":""})", "/a.zip||none|none"},
        {R"({"archive":"/a.zip","passphrase":"","into":null,"expectedSha256":null})", "/a.zip||none|none"},
        {R"({"archive":"/a.zip","passphrase":"p","into":"/out","expectedSha256":"ab","extra":1})", "/a.zip|p|\"/out\"|\"ab\""},
        {R"({"archive":"/a.zip"})", "error: missing field `passphrase`"},
        {R"({"passphrase":""})", "error: missing field `archive`"},
        {R"({"archive":null,"passphrase":""})", "error: invalid type: null, expected a string"},
        {R"({"archive":5,"passphrase":""})", "error: invalid type: an integer, expected a string"},
        {R"({"archive":"a","passphrase":"","into":3})", "error: invalid type: an integer, expected a string or null"},
        {R"(["/a.zip","p"])", "error: invalid length 2, expected struct OpenRequest with 3 or 4 elements"},
        {R"(["/a.zip","p",null])", "/a.zip|p|none|none"},
        {R"(["/a.zip","p","/o","ff"])", "/a.zip|p|\"/o\"|\"ff\""},
        {R"(["/a.zip","p",null,null,null])", "error: invalid length 5, expected struct OpenRequest with 3 or 4 elements"},
        {R"("/a.zip")", "error: invalid type: a string, expected struct OpenRequest"},
        {R"(null)", "error: invalid type: null, expected struct OpenRequest"},
        // A NUL byte would cut the path short into another one.
        {R"({"archive":"/etc/passwd\u0000.zip","passphrase":""})", "error: invalid value: a path with a NUL byte, expected a path"},
        {R"({"archive":"/a.zip","passphrase":"","into":"/tmp\u0000/x"})", "error: invalid value: a path with a NUL byte, expected a path"},
        {R"(["/a.zip","p","/tmp\u0000/x"])", "error: invalid value: a path with a NUL byte, expected a path"},
    };
    // Each JSON text is parsed first, so these cases test reading the parsed value, not parsing
    // itself.
    for (const auto& c : cases) EXPECT_EQ(show(read_open_request(Json::parse(c.json))), c.expected) << c.json;
}

TEST(ProtectRequestReading, ObjectAndArrayFormsAndFormat) {
    struct Case {
        const char* json;
        const char* expected;
    };
    // Format may be a string or an object like {"compatible":null}. Matching is case-sensitive, so
    // "Default" is unknown. An object with a non-null value or a number is rejected. The array
    // form needs exactly three elements, with the passphrase third and possibly null. An empty
    // inputs list is accepted.
    const Case cases[] = {
        {R"({"inputs":["/a","/b"],"format":"default"})", "/a,/b,|default|none"},
        {R"({"inputs":["/a"],"format":"compatible","passphrase":null})", "/a,|compatible|none"},
        {R"({"inputs":["/a"],"format":{"compatible":null},"passphrase":"pw","x":[]})", "/a,|compatible|pw"},
        {R"({"inputs":[],"format":"default"})", "|default|none"},
        {R"({"format":"default"})", "error: missing field `inputs`"},
        {R"({"inputs":["/a"]})", "error: missing field `format`"},
        {R"({"inputs":"/a","format":"default"})", "error: invalid type: a string, expected a sequence"},
        {R"({"inputs":["/a"],"format":"zip"})", "error: unknown variant `zip`, expected `default` or `compatible`"},
        {R"({"inputs":["/a"],"format":"Default"})", "error: unknown variant `Default`, expected `default` or `compatible`"},
        {R"({"inputs":["/a"],"format":{"default":1}})", "error: invalid type: object, expected the format \"default\" or \"compatible\""},
        {R"({"inputs":["/a"],"format":1})", "error: invalid type: number, expected the format \"default\" or \"compatible\""},
        {R"([["/a"],"default"])", "error: invalid length 2, expected struct ProtectRequest with 3 elements"},
        {R"([["/a"],"default",null])", "/a,|default|none"},
        {R"([["/a"],"compatible","pw"])", "/a,|compatible|pw"},
        {R"(true)", "error: invalid type: a boolean, expected struct ProtectRequest"},
        {R"({"inputs":["/a","/etc/passwd\u0000.txt"],"format":"default"})", "error: invalid value: a path with a NUL byte, expected a path"},
        {R"([["/etc\u0000"],"default",null])", "error: invalid value: a path with a NUL byte, expected a path"},
    };
    for (const auto& c : cases) EXPECT_EQ(show(read_protect_request(Json::parse(c.json))), c.expected) << c.json;
}

TEST(StartedAnswers, CompactJsonInDeclaredOrderWithNull) {
    // An absent passphrase still appears as null rather than being left out.
    EXPECT_EQ(to_json(ProtectStarted{3, "/home/u/a.orxz", std::nullopt}).dump(),
              R"({"job":3,"output":"/home/u/a.orxz","passphrase":null})");
    // The largest 64-bit job id must print exactly, which would fail if it passed through a
    // double.
    EXPECT_EQ(to_json(ProtectStarted{18446744073709551615u, "/x \"q\".zip", "alpha-beta"}).dump(),
              R"({"job":18446744073709551615,"output":"/x \"q\".zip","passphrase":"alpha-beta"})");
    EXPECT_EQ(to_json(OpenStarted{1, "/tmp/out"}).dump(), R"({"job":1,"into":"/tmp/out"})");
}
