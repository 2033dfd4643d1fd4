// Whatever arrives over the bridge, the decoder answers with a request or an error text and never
// throws or crashes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detail/bridge_wire.hpp"

namespace veld::bridge {
namespace {

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string message_with_args(const std::string& args) {
    return R"({"command":"set_zoom","args":)" + args + R"(,"url":"http://h/","origin":"http://h"})";
}

struct Malformed {
    const char* name;
    std::string text;
};

class MalformedMessages : public testing::TestWithParam<Malformed> {};

TEST_P(MalformedMessages, AreRefusedWithAText) {
    Result<Request> decoded = error("not run");
    EXPECT_NO_THROW(decoded = decode_request(GetParam().text));
    ASSERT_FALSE(decoded.has_value()) << "accepted: " << GetParam().name;
    EXPECT_FALSE(decoded.error().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, MalformedMessages,
    testing::Values(
        Malformed{"empty", ""}, Malformed{"not_json", "set_zoom(120)"},
        Malformed{"truncated", R"({"command":"set_zoom",)"},
        Malformed{"trailing_garbage", message_with_args("{}") + "x"}, Malformed{"array", "[1,2,3]"},
        Malformed{"string", R"("set_zoom")"}, Malformed{"null", "null"}, Malformed{"empty_object", "{}"},
        Malformed{"missing_command", R"({"args":{},"url":"http://h/","origin":"http://h","x":1})"},
        Malformed{"missing_args", R"({"command":"c","url":"http://h/","origin":"http://h"})"},
        Malformed{"missing_url", R"({"command":"c","args":{},"origin":"http://h"})"},
        Malformed{"missing_origin", R"({"command":"c","args":{},"url":"http://h/"})"},
        Malformed{"extra_key", R"({"command":"c","args":{},"url":"http://h/","origin":"http://h","label":"tarn"})"},
        Malformed{"command_number", R"({"command":7,"args":{},"url":"http://h/","origin":"http://h"})"},
        Malformed{"command_null", R"({"command":null,"args":{},"url":"http://h/","origin":"http://h"})"},
        Malformed{"command_empty", R"({"command":"","args":{},"url":"http://h/","origin":"http://h"})"},
        Malformed{"command_huge", R"({"command":")" + std::string(1 << 20, 'a') +
                                      R"(","args":{},"url":"http://h/","origin":"http://h"})"},
        Malformed{"url_object", R"({"command":"c","args":{},"url":{},"origin":"http://h"})"},
        Malformed{"origin_array", R"({"command":"c","args":{},"url":"http://h/","origin":["http://h"]})"},
        Malformed{"invalid_utf8",
                  std::string(R"({"command":"c)") + "\xff\xfe" + R"(","args":{},"url":"u","origin":"o"})"},
        Malformed{"lone_surrogate", R"({"command":"\ud800","args":{},"url":"u","origin":"o"})"},
        Malformed{"deep_nesting", message_with_args(nested(100000))}, Malformed{"deep_objects", message_with_args([] {
                                                                                    std::string text;
                                                                                    for (int i = 0; i < 5000; ++i)
                                                                                        text += R"({"a":)";
                                                                                    text += "1";
                                                                                    for (int i = 0; i < 5000; ++i)
                                                                                        text += "}";
                                                                                    return text;
                                                                                }())},
        Malformed{"nul_byte",
                  [] {
                      const char text[] = "{\"command\":\"c\0\",\"args\":{},\"url\":\"u\",\"origin\":\"o\"}";
                      return std::string(text, sizeof text - 1);
                  }()}),
    [](const auto& info) { return std::string(info.param.name); });

// Outside the table: its values are built when the tests are listed, in every test process, and
// these are tens of megabytes.
TEST(BridgeMessages, TheSizeBoundIsExact) {
    const std::size_t envelope = message_with_args(R"("")").size();
    std::string at_bound = message_with_args("\"" + std::string(kMaxMessageBytes - envelope, 'x') + "\"");
    ASSERT_EQ(at_bound.size(), kMaxMessageBytes);
    EXPECT_TRUE(decode_request(at_bound).has_value());

    std::string over = message_with_args("\"" + std::string(kMaxMessageBytes - envelope + 1, 'x') + "\"");
    auto decoded = decode_request(over);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(), "the call is too large for the bridge");
}

TEST(BridgeMessages, RoundTripThroughTheEncoder) {
    std::string text = encode_request("plugin:shell|open", R"({"path":"https://example.com/?a=\"b\""})",
                                      "http://h:1/p?q#f", "http://h:1");
    auto request = decode_request(text);
    ASSERT_TRUE(request.has_value()) << request.error();
    EXPECT_EQ(request->command, "plugin:shell|open");
    EXPECT_EQ(request->args["path"], "https://example.com/?a=\"b\"");
    EXPECT_EQ(request->url, "http://h:1/p?q#f");
    EXPECT_EQ(request->origin, "http://h:1");
}

TEST(BridgeMessages, AcceptAnyJsonArgumentsWithinTheLimits) {
    for (const std::string& args : std::vector<std::string>{
             "null", "1", "\"x\"", "[]", "{}", R"({"percent":120,"extra":[1,{"b":null}]})", nested(kMaxArgsDepth)}) {
        auto request = decode_request(message_with_args(args));
        ASSERT_TRUE(request.has_value()) << args.substr(0, 40) << ": " << request.error();
        EXPECT_EQ(request->args, nlohmann::json::parse(args));
    }
    // Brackets inside strings are text, not nesting.
    auto request = decode_request(message_with_args("\"" + std::string(1000, '[') + "\""));
    EXPECT_TRUE(request.has_value());
}

TEST(BridgeMessages, CommandTextsWithQuotesAndControlCharactersSurviveEncoding) {
    std::string command = "we\"ird\\\n\x01name";
    auto request = decode_request(encode_request(command, "{}", "u", "o"));
    ASSERT_TRUE(request.has_value()) << request.error();
    EXPECT_EQ(request->command, command);
    EXPECT_EQ(encode_value(nlohmann::json(std::string("bad \xff utf8"))).find('\xff'), std::string::npos);
}

}  // namespace
}  // namespace veld::bridge
