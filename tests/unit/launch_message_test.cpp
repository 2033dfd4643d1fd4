// Later launches as they cross the instance socket: what the reader takes, what it refuses, and that
// what a launch sends is always read back.
#include "detail/launch_message.hpp"

#include <gtest/gtest.h>

#include <string>

namespace veld::detail {
namespace {

TEST(LaunchMessage, ReadsLaunchesAndRefusesWhatIsNotOne) {
    struct Case {
        std::string text;
        std::optional<LaunchMessage> expected;
    };
    const Case cases[] = {
        {R"({"args":["tarn","--x"],"cwd":"/home/a","token":"t1"})", LaunchMessage{{"tarn", "--x"}, "/home/a", "t1"}},
        {R"({"args":[]})", LaunchMessage{}},
        {R"({"args":["a"],"cwd":5,"token":null})", LaunchMessage{{"a"}, "", ""}},
        {R"({"args":"one"})", std::nullopt},
        {R"({"args":[1,2]})", std::nullopt},
        {R"({"cwd":"/"})", std::nullopt},
        {R"([1,2,3])", std::nullopt},
        {"\x00\xffnot json", std::nullopt},
        {R"({"args":["a"])", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(read_launch_message(c.text), c.expected) << c.text;

    std::string many = R"({"args":[)";
    for (std::size_t i = 0; i <= kMaxLaunchArguments; ++i) many += (i ? ",\"a\"" : "\"a\"");
    many += "]}";
    EXPECT_EQ(read_launch_message(many), std::nullopt) << "more arguments than a launch may have";
}

TEST(LaunchMessage, WhatALaunchSendsIsReadBackEvenWhenItIsNotText) {
    LaunchMessage text{{"tarn", "naïve.txt", ""}, "/home/ä", "token"};
    EXPECT_EQ(read_launch_message(encode_launch_message(text)), text);

    // A file name in Latin-1 and a token with a stray byte: the launch still goes, the bytes that
    // are not UTF-8 arrive as U+FFFD.
    LaunchMessage bytes{{"tarn", "caf\xe9.txt"}, "/tmp/\xff", "tok\xe9n"};
    auto read = read_launch_message(encode_launch_message(bytes));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->args, (std::vector<std::string>{"tarn", "caf\xef\xbf\xbd.txt"}));
    EXPECT_EQ(read->cwd, "/tmp/\xef\xbf\xbd");
    EXPECT_EQ(read->activation_token, "tok\xef\xbf\xbdn");
}

}  // namespace
}  // namespace veld::detail
