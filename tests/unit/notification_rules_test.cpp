/*
 * Checks the rules a notification request passes on its way in and the JSON that answers it. An id
 * is judged by check_notification_id, the request's fields are read by read_notification_params,
 * and outcome_json writes the reply. The tests hold no shared state and run in any order. Refusals
 * are compared by their text, so a changed message shows up here.
 */
#include "commands/notification_rules.hpp"

#include <gtest/gtest.h>

namespace tarn {
namespace {

constexpr const char* kLengthError = "Notification id must be 1-64 characters";
constexpr const char* kCharacterError = "Notification id must be alphanumeric, '-' or '_'";

TEST(NotificationId, AcceptsAndRefusesByLengthFirstThenCharacters) {
    struct Case {
        std::string id;
        const char* error;  // nullptr: accepted
    };
    // The accepted lengths are tried at both edges, 1 and 64, and refused just outside them, at 0
    // and 65. The id with a NUL is built with its length, 3 + 1 + 4 = 8, because a plain literal
    // would end at the NUL and leave the acceptable "nul".
    const Case cases[] = {
        {"a", nullptr},
        {std::string(64, 'x'), nullptr},
        {"tarn-12-k3j9x0ab", nullptr},
        {"AZaz09-_", nullptr},
        {"", kLengthError},
        {std::string(65, 'x'), kLengthError},
        // Too long and with a bad character: the length is reported.
        {std::string(64, 'x') + ".", kLengthError},
        {"has space", kCharacterError},
        {"dot.ted", kCharacterError},
        {"slash/", kCharacterError},
        {"\xC3\xA9t\xC3\xA9", kCharacterError},  // non-ASCII letters, 6 bytes
        {std::string("nul\0byte", 8), kCharacterError},
        // 32 two-byte letters are 64 bytes: within the length, refused for the characters.
        {[] {
             std::string text;
             for (int i = 0; i < 32; ++i) text += "\xC3\xA9";
             return text;
         }(),
         kCharacterError},
        // 33 of them are 66 bytes: the length counts bytes.
        {[] {
             std::string text;
             for (int i = 0; i < 33; ++i) text += "\xC3\xA9";
             return text;
         }(),
         kLengthError},
    };
    for (const auto& c : cases) {
        auto checked = check_notification_id(c.id);
        if (c.error) {
            // Stops the test here when the id was accepted, since the next line reads an error
            // that would not exist.
            ASSERT_FALSE(checked) << c.id;
            EXPECT_EQ(checked.error(), c.error) << c.id;
        } else {
            // The message is built only when the check fails, so error() is not called on an
            // accepted id.
            EXPECT_TRUE(checked) << c.id << ": " << checked.error();
        }
    }
}

TEST(NotificationParams, ReadsFieldsAsTheyAreAndSilentDefaultsToFalse) {
    // Empty strings count as present: a field may be empty but, as the refusals below show, not
    // missing.
    auto read = read_notification_params(veld::Json::parse(R"({"id":"n-1","title":"","body":"","icon":""})"));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->id, "n-1");
    EXPECT_EQ(read->title, "");
    EXPECT_EQ(read->body, "");
    EXPECT_EQ(read->icon, "");
    EXPECT_FALSE(read->silent);

    // Spaces around the title and the line break in the body come through untouched, and the
    // unknown key "tag" does not cause a refusal.
    read = read_notification_params(veld::Json::parse(
        R"({"id":"n-2","title":" Hello ","body":"line\nline","icon":"https://h.test/i.png","silent":true,"tag":"x"})"));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->title, " Hello ");
    EXPECT_EQ(read->body, "line\nline");
    EXPECT_EQ(read->icon, "https://h.test/i.png");
    EXPECT_TRUE(read->silent);
}

// Each request is wrong in one field only, so the field named in the error must be that one. A
// null is a wrong type even for `silent`, which may be left out.
TEST(NotificationParams, RefusesMissingFieldsAndWrongTypes) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"title":"t","body":"b","icon":""})", "`id`"},
        {R"({"id":"a","body":"b","icon":""})", "`title`"},
        {R"({"id":"a","title":"t","icon":""})", "`body`"},
        {R"({"id":"a","title":"t","body":"b"})", "`icon`"},
        {R"({"id":5,"title":"t","body":"b","icon":""})", "`id`"},
        {R"({"id":"a","title":null,"body":"b","icon":""})", "`title`"},
        {R"({"id":"a","title":"t","body":"b","icon":"","silent":"yes"})", "`silent`"},
        {R"({"id":"a","title":"t","body":"b","icon":"","silent":null})", "`silent`"},
    };
    for (const auto& [text, field] : cases) {
        auto read = read_notification_params(veld::Json::parse(text));
        ASSERT_FALSE(read) << text;
        EXPECT_NE(read.error().find(field), std::string::npos) << text << " -> " << read.error();
    }
    // An array is valid JSON but has no fields, and is refused as a whole.
    EXPECT_FALSE(read_notification_params(veld::Json::array()));
}

// Comparing the dumped text, not single values, also catches a renamed key or an extra one.
TEST(NotificationOutcome, SerialisesWithExactlyTheTwoKeys) {
    EXPECT_EQ(outcome_json({}).dump(), R"({"nativeClick":false,"suppressed":false})");
    EXPECT_EQ(outcome_json({.native_click = true}).dump(), R"({"nativeClick":true,"suppressed":false})");
}

}  // namespace
}  // namespace tarn
