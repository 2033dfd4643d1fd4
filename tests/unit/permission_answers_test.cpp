/*
 * Exercises the store of remembered permission answers and the wording of the question put to the
 * user. An answer goes in through remember under an origin and a kind, for SiteData also under the
 * top-level site, and answer_for gives it back as allowed, denied or not known. The store becomes
 * text with to_file_text and returns through read_permission_answers, which hands over the usable
 * answers along with a list of problems. Several tests make that round trip, so that a rule holds
 * for the written file as well as in memory. The prompt test needs no store.
 */
#include "util/permission_answers.hpp"

#include <gtest/gtest.h>

#include "util/permission_messages.hpp"

namespace tarn {
namespace {

using veld::PermissionKind;

// Scheme and host without a port or a final slash, the form the entries in the table below use.
// The same host on port 8443 is another origin and does not match.
constexpr const char* kMeet = "https://meet.example";

TEST(PermissionAnswersFile, ReadsWhatItCanAndNamesEachPartItSkips) {
    struct Case {
        const char* name;
        const char* text;
        // No value means that no answer is known, which is different from false, a remembered
        // denial.
        std::optional<bool> camera;  // the answer read for kMeet's camera
        std::size_t problems;
    };
    // Text that cannot be used as a whole costs one problem. Within a list a bad entry costs one
    // problem and leaves its neighbours alone: the unknown kind "teleport" is counted, while the
    // camera entry after it is still read as allowed. An empty list is in order; an empty file is
    // not.
    const Case cases[] = {
        {"empty file", "", std::nullopt, 1},
        {"cut short", R"({"answers": [{"origin": "https://meet.example", "kind": "cam)", std::nullopt, 1},
        {"not an object", R"([1, 2])", std::nullopt, 1},
        {"answers not a list", R"({"answers": {}})", std::nullopt, 1},
        {"no answers yet", R"({"answers": []})", std::nullopt, 0},
        {"one allow", R"({"answers": [{"origin": "https://meet.example", "kind": "camera", "answer": "allow"}]})", true,
         0},
        {"one deny", R"({"answers": [{"origin": "https://meet.example", "kind": "camera", "answer": "deny"}]})", false,
         0},
        {"unknown kind beside a good one",
         R"({"answers": [{"origin": "https://meet.example", "kind": "teleport", "answer": "allow"},
                         {"origin": "https://meet.example", "kind": "camera", "answer": "allow"}]})",
         true, 1},
        {"kinds never remembered are unknown here",
         R"({"answers": [{"origin": "https://meet.example", "kind": "screen", "answer": "allow"}]})", std::nullopt, 1},
        {"answer of another word",
         R"({"answers": [{"origin": "https://meet.example", "kind": "camera", "answer": "yes"}]})", std::nullopt, 1},
        {"answer not a string",
         R"({"answers": [{"origin": "https://meet.example", "kind": "camera", "answer": true}]})", std::nullopt, 1},
        {"no origin", R"({"answers": [{"kind": "camera", "answer": "allow"}]})", std::nullopt, 1},
        {"empty origin", R"({"answers": [{"origin": "", "kind": "camera", "answer": "allow"}]})", std::nullopt, 1},
        {"entry not an object", R"({"answers": ["camera"]})", std::nullopt, 1},
        {"the later of two answers wins",
         R"({"answers": [{"origin": "https://meet.example", "kind": "camera", "answer": "allow"},
                         {"origin": "https://meet.example", "kind": "camera", "answer": "deny"}]})",
         false, 0},
        {"another origin's answer",
         R"({"answers": [{"origin": "https://meet.example:8443", "kind": "camera", "answer": "allow"}]})", std::nullopt,
         0},
    };
    for (const auto& test : cases) {
        auto read = read_permission_answers(test.text);
        EXPECT_EQ(read.answers.answer_for(kMeet, PermissionKind::Camera), test.camera) << test.name;
        // The count matters beside the answer: an entry for another origin also gives no answer
        // here, but it is a valid entry and must not be reported.
        EXPECT_EQ(read.problems.size(), test.problems) << test.name;
    }
}

TEST(PermissionAnswersFile, WhatIsWrittenReadsBackTheSame) {
    PermissionAnswers answers;
    // The combined kind is remembered in one call and must afterwards answer for the camera and
    // the microphone asked separately.
    EXPECT_TRUE(answers.remember(kMeet, PermissionKind::CameraAndMicrophone, true));
    EXPECT_TRUE(answers.remember("https://maps.example", PermissionKind::Location, false));
    // Site data is kept under a bare host, with the top-level site as the last argument.
    EXPECT_TRUE(answers.remember("tracker.example", PermissionKind::SiteData, false, "news.example"));
    auto read = read_permission_answers(answers.to_file_text());
    EXPECT_TRUE(read.problems.empty());
    // An optional without a value never equals true or false, so these checks also fail when an
    // answer got lost on the way.
    EXPECT_EQ(read.answers.answer_for(kMeet, PermissionKind::Camera), true);
    EXPECT_EQ(read.answers.answer_for(kMeet, PermissionKind::Microphone), true);
    EXPECT_EQ(read.answers.answer_for(kMeet, PermissionKind::CameraAndMicrophone), true);
    EXPECT_EQ(read.answers.answer_for("https://maps.example", PermissionKind::Location), false);
    EXPECT_EQ(read.answers.answer_for("tracker.example", PermissionKind::SiteData, "news.example"), false);
    // A denied location says nothing about the camera of the same origin.
    EXPECT_EQ(read.answers.answer_for("https://maps.example", PermissionKind::Camera), std::nullopt);
}

TEST(PermissionAnswers, StorageAccessIsAnsweredForOneEmbeddedSiteOnOneTopLevelSite) {
    PermissionAnswers answers;
    EXPECT_TRUE(answers.remember("tracker.example", PermissionKind::SiteData, true, "news.example"));
    EXPECT_TRUE(answers.remember("tracker.example", PermissionKind::SiteData, false, "shop.example"));
    // Without the top-level site there is nothing to keep an answer for.
    EXPECT_FALSE(answers.remember("cdn.example", PermissionKind::SiteData, true, ""));
    auto read = read_permission_answers(answers.to_file_text());
    EXPECT_TRUE(read.problems.empty());
    // The same checks run on the store in memory and on the one read back, so a pair lost or mixed
    // up in the file shows here.
    for (const auto* kept : {&answers, &read.answers}) {
        EXPECT_EQ(kept->answer_for("tracker.example", PermissionKind::SiteData, "news.example"), true);
        EXPECT_EQ(kept->answer_for("tracker.example", PermissionKind::SiteData, "shop.example"), false);
        EXPECT_EQ(kept->answer_for("tracker.example", PermissionKind::SiteData, "other.example"), std::nullopt);
        EXPECT_EQ(kept->answer_for("tracker.example", PermissionKind::SiteData, ""), std::nullopt);
        // The pair has a direction: the embedded site comes first, and swapping the two finds
        // nothing.
        EXPECT_EQ(kept->answer_for("news.example", PermissionKind::SiteData, "tracker.example"), std::nullopt);
        // The refused call above must not have left an answer that applies to other top-level
        // sites.
        EXPECT_EQ(kept->answer_for("cdn.example", PermissionKind::SiteData, "news.example"), std::nullopt);
    }
}

TEST(PermissionAnswersFile, StorageAnswersOfEarlierFilesNeverAllowAnythingOnAnySite) {
    // Files written before answers named the top-level site: a denial still stands everywhere;
    // an allowance cannot be told from one for another site and is asked again.
    auto read = read_permission_answers(
        R"({"answers": [{"origin": "tracker.example", "kind": "site-data", "answer": "allow"},
                        {"origin": "ads.example", "kind": "site-data", "answer": "deny"}]})");
    // The one problem is the allowance without a top-level site. The denial without one is taken
    // over silently.
    EXPECT_EQ(read.problems.size(), 1u);
    for (const char* top_level : {"news.example", "shop.example"}) {
        EXPECT_EQ(read.answers.answer_for("tracker.example", PermissionKind::SiteData, top_level), std::nullopt);
        EXPECT_EQ(read.answers.answer_for("ads.example", PermissionKind::SiteData, top_level), false);
    }
    // An answer for a pair goes before the earlier denial, and the denial is kept when written.
    read.answers.remember("ads.example", PermissionKind::SiteData, true, "news.example");
    auto again = read_permission_answers(read.answers.to_file_text());
    // The skipped allowance is not carried into the new text, so the second read has nothing to
    // report. The old denial must be written in a form that reads back without a problem.
    EXPECT_TRUE(again.problems.empty());
    // The allowance for this pair wins here, while shop.example, which has no pair of its own,
    // still falls back to the general denial.
    EXPECT_EQ(again.answers.answer_for("ads.example", PermissionKind::SiteData, "news.example"), true);
    EXPECT_EQ(again.answers.answer_for("ads.example", PermissionKind::SiteData, "shop.example"), false);
    EXPECT_EQ(again.answers.answer_for("tracker.example", PermissionKind::SiteData, "news.example"), std::nullopt);
}

TEST(PermissionAnswers, CameraAndMicrophoneTogetherFollowTheirParts) {
    struct Case {
        std::optional<bool> camera, microphone, together;
    };
    // One denied part denies both, even when the other was never asked. Both must be allowed for
    // the pair to be allowed. One allowed part with the other unknown gives no answer, so the user
    // has to be asked.
    const Case cases[] = {
        {true, true, true},
        {true, std::nullopt, std::nullopt},
        {std::nullopt, true, std::nullopt},
        {false, true, false},
        {true, false, false},
        {false, std::nullopt, false},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& test : cases) {
        PermissionAnswers answers;
        // A part without a value is not remembered at all, which sets up the "never asked" rows;
        // dereferencing an empty optional would also be undefined.
        if (test.camera) answers.remember(kMeet, PermissionKind::Camera, *test.camera);
        if (test.microphone) answers.remember(kMeet, PermissionKind::Microphone, *test.microphone);
        EXPECT_EQ(answers.answer_for(kMeet, PermissionKind::CameraAndMicrophone), test.together)
            << testing::PrintToString(test.camera) << " " << testing::PrintToString(test.microphone);
    }
}

TEST(PermissionAnswers, ScreenSharingUnknownRequestsAndTheDeviceListAreNeverKept) {
    PermissionAnswers answers;
    EXPECT_FALSE(answers.remember(kMeet, PermissionKind::Screen, true));
    EXPECT_FALSE(answers.remember(kMeet, PermissionKind::Other, true));
    EXPECT_FALSE(answers.remember(kMeet, PermissionKind::DeviceList, true));
    // Camera is a kind that can be kept; it is the empty origin that makes this call fail.
    EXPECT_FALSE(answers.remember("", PermissionKind::Camera, true));
    // A false result alone would not show that nothing was stored, so the store itself must still
    // be empty.
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(answers.answer_for(kMeet, PermissionKind::Screen), std::nullopt);
}

TEST(PermissionAnswers, TheDeviceListGoesToSitesAllowedACaptureDevice) {
    PermissionAnswers answers;
    EXPECT_FALSE(answers.shows_device_list(kMeet));
    answers.remember(kMeet, PermissionKind::Camera, false);
    // A remembered denial is an answer, but it does not open the device list.
    EXPECT_FALSE(answers.shows_device_list(kMeet));
    answers.remember(kMeet, PermissionKind::Microphone, true);
    // One allowed capture device is enough, although the camera is still denied.
    EXPECT_TRUE(answers.shows_device_list(kMeet));
    EXPECT_FALSE(answers.shows_device_list("https://other.example"));
}

TEST(PermissionPrompt, NamesTheHostAndTheWishInTheUsersLanguage) {
    struct Case {
        PermissionKind kind;
        const char* origin;
        bool chinese;
        const char* text;
    };
    const Case cases[] = {
        {PermissionKind::CameraAndMicrophone, "https://meet.example", false,
         "meet.example wants to use your camera and microphone"},
        {PermissionKind::Camera, "http://127.0.0.1:8080", false, "127.0.0.1:8080 wants to use your camera"},
        {PermissionKind::Microphone, "https://meet.example:443", false, "meet.example wants to use your microphone"},
        {PermissionKind::Screen, "https://meet.example", false, "meet.example wants to share your screen"},
        {PermissionKind::Location, "https://maps.example", false, "maps.example wants to know your location"},
        {PermissionKind::SiteData, "tracker.example", false,
         "tracker.example wants to use its cookies and site data here"},
        {PermissionKind::Other, "https://x.example", false, "x.example wants an additional permission"},
        {PermissionKind::CameraAndMicrophone, "https://meet.example", true, "meet.example 想要使用你的摄像头和麦克风"},
        {PermissionKind::Location, "https://maps.example", true, "maps.example 想要获取你的位置"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(permission_question(test.kind, host_for_prompt(test.origin), test.chinese), test.text);
    }
    // The underscore is part of the label and is compared with it.
    EXPECT_EQ(allow_label(false), "_Allow");
    EXPECT_EQ(deny_label(false), "_Deny");
}

}  // namespace
}  // namespace tarn
