/*
 * Checks two pure rules from the protect header: which sentence a passphrase draws, and how a
 * format is read from JSON and named. Length is judged first and in characters rather than bytes,
 * with a higher minimum when the output is a zip; variety counts distinct characters,
 * case-sensitively, and is reported only once the length passes. A format is read from a bare name
 * or an object with exactly one known key holding null.
 */
#include <gtest/gtest.h>

#include "archive/protect.hpp"

using namespace brevane_lib::archive;
using nlohmann::ordered_json;

TEST(PassphraseProblem, LengthThenVariety) {
    const std::string short12 = "Use at least 12 characters.";
    const std::string short20 = "Use at least 20 characters. A .zip leaves a short passphrase much easier to guess.";
    const std::string variety = "Use at least 6 different characters.";
    struct Case {
        std::string text;
        bool zip;
        std::optional<std::string> problem;
    };
    // Worked case: "abcdefaaaaaaaaa" has 15 characters and 6 distinct ones, so it passes for the
    // native format but is short for a zip, which needs 20.
    const Case cases[] = {
        {"abcdefghijk", false, short12},
        {"aaaaaaaaaaaa", false, variety},
        {"aaaaa", false, short12},  // both broken: only the length is said
        {"abcdefaaaaaaaaa", false, std::nullopt},
        {"abcdefaaaaaaaaa", true, short20},
        {"abcdAaaaaaaaaaa", false, variety},  // five different
        {"abcdeAaaaaaaaaa", false, std::nullopt},  // "a" and "A" differ: six
        {"abcdAaaaaaaaaaaaaaaa", true, variety},
        {"abcdeAaaaaaaaaaaaaaa", true, std::nullopt},
        {"äöüßéèàçñõîûÿ", false, std::nullopt},  // 13 characters, 26 bytes
        {"äöüßéèàçñõî", false, short12},          // 11 characters, 22 bytes
        {"ääääääääääääää", false, variety},
    };
    for (const Case& c : cases) EXPECT_EQ(passphrase_problem(c.text, c.zip), c.problem) << c.text << " zip " << c.zip;
}

TEST(FormatJson, StringsAndUnitObjects) {
    EXPECT_EQ(format_from_json(ordered_json("default")).value(), Format::Default);
    EXPECT_EQ(format_from_json(ordered_json("compatible")).value(), Format::Compatible);
    EXPECT_EQ(format_from_json(ordered_json::parse(R"({"compatible":null})")).value(), Format::Compatible);
    EXPECT_EQ(format_from_json(ordered_json::parse(R"({"default":null})")).value(), Format::Default);
    auto bad = format_from_json(ordered_json("zip"));
    ASSERT_FALSE(bad.has_value());
    EXPECT_NE(bad.error().find("`default`"), std::string::npos);
    EXPECT_NE(bad.error().find("`compatible`"), std::string::npos);
    // Rejected: a number, null, an array, a known key with a non-null value, both keys at once,
    // and a key spelled with a capital.
    for (const char* text : {"3", "null", R"({"default":1})", R"({"default":null,"compatible":null})", "[]",
                             R"({"Default":null})"})
        EXPECT_FALSE(format_from_json(ordered_json::parse(text)).has_value()) << text;
    EXPECT_EQ(format_name(Format::Default), "default");
    EXPECT_EQ(format_name(Format::Compatible), "compatible");
}
