/*
 * Checks how download amounts become fractions and texts, and how a DownloadBoard decides what to
 * publish. The board tests pass the time to tick themselves, so none has to sleep. Each tick
 * answers with rows to show, rows to update and a launcher value in two optional layers: the outer
 * one says whether the launcher changes, the inner one holds the share or, when empty, takes it
 * away.
 */
#include "util/download_progress.hpp"

#include <gtest/gtest.h>

namespace tarn {
namespace {

using namespace std::chrono_literals;
using Clock = DownloadBoard::Clock;
using Changes = DownloadBoard::Changes;
// The launcher's progress taken away.
const std::optional<std::optional<double>> kCleared{std::optional<double>()};

TEST(DownloadProgress, CombinedFractionCountsOnlyDownloadsThatKnowTheirSize) {
    // Bytes and sizes are summed before dividing, over downloads of known size: 100 of 300 and 100
    // of 100 give 200 of 400, and the 7000 bytes stay out. A total of zero gives no fraction.
    const std::pair<std::vector<DownloadAmount>, std::optional<double>> cases[] = {
        {{}, std::nullopt},
        {{{500, std::nullopt}}, std::nullopt},
        {{{0, 0}}, std::nullopt},
        {{{25, 100}}, 0.25},
        // Sizes weigh: 10 of 100 and 90 of 100 is half of everything.
        {{{10, 100}, {90, 100}}, 0.5},
        {{{100, 300}, {7000, std::nullopt}, {100, 100}}, 0.5},
        // More than announced counts as done, never as more than done.
        {{{500, 100}, {0, 100}}, 0.5},
    };
    for (const auto& [amounts, expected] : cases) {
        auto combined = combined_fraction(amounts);
        ASSERT_EQ(combined.has_value(), expected.has_value()) << amounts.size();
        if (expected) {
            EXPECT_DOUBLE_EQ(*combined, *expected);
        }
    }
    EXPECT_EQ(download_fraction({150, 100}), 1.0);
    EXPECT_EQ(download_fraction({1, std::nullopt}), std::nullopt);
}

TEST(DownloadProgress, TextsGiveBytesAndPercentInEitherLanguage) {
    // Units step at 1024, so 1000 bytes stay in B. The percentage is cut, not rounded: 999 of 1000
    // is 99.9% and reads 99%. An unknown or zero size leaves just the bytes.
    const std::tuple<DownloadAmount, bool, std::string> cases[] = {
        {{1536 * 1024, 3 * 1024 * 1024}, false, "1.5 MB of 3.0 MB (50%)"},
        {{1536 * 1024, 3 * 1024 * 1024}, true, "1.5 MB / 3.0 MB（50%）"},
        {{999, 1000}, false, "999 B of 1000 B (99%)"},
        {{2048, std::nullopt}, false, "2.0 KB"},
        {{0, 0}, true, "0 B"},
        {{5ull << 30, 10ull << 30}, false, "5.0 GB of 10.0 GB (50%)"},
    };
    for (const auto& [amount, chinese, expected] : cases) EXPECT_EQ(progress_text(amount, chinese), expected);

    EXPECT_EQ(finished_notification_title("report.pdf", true, false), "report.pdf downloaded");
    EXPECT_EQ(finished_notification_title("report.pdf", false, false), "report.pdf failed");
    EXPECT_EQ(finished_notification_title("report.pdf", true, true), "report.pdf 已下载");
    EXPECT_EQ(finished_notification_title("report.pdf", false, true), "report.pdf 下载失败");
    EXPECT_EQ(strip_text(StripText::ShowInFolder, false), "Show in folder");
    EXPECT_EQ(strip_text(StripText::Cancel, true), "取消");
}

// A board with two downloads that started at `start` and have these amounts.
std::pair<DownloadBoard::Id, DownloadBoard::Id> two_downloads(DownloadBoard& board, Clock::time_point start,
                                                              DownloadAmount first, DownloadAmount second) {
    // C++ leaves open which add runs first, so callers can't rely on the first id being the older
    // one.
    auto ids = std::pair(board.add(start), board.add(start));
    board.set_amount(ids.first, first);
    board.set_amount(ids.second, second);
    return ids;
}

TEST(DownloadBoard, ShowsADownloadOnlyOnceItHasRunForASecond) {
    DownloadBoard board;
    auto start = Clock::now();
    // The share tells whether the quick one counted: 20 of 100 is 0.2, while both together would
    // be 30 of 200, or 0.15.
    auto [quick, slow] = two_downloads(board, start, {10, 100}, {20, 100});
    EXPECT_EQ(board.tick(start + 500ms), Changes{});
    board.end(quick);
    EXPECT_EQ(board.tick(start + 999ms), Changes{});
    // The quick one never shows, nor counts on the launcher.
    EXPECT_EQ(board.tick(start + 1000ms), (Changes{{slow}, {}, std::optional(std::optional(0.2))}));
    board.end(slow);
    // This is a millisecond after the last change: clearing the launcher doesn't wait out the
    // tenth of a second that updates are held to.
    EXPECT_EQ(board.tick(start + 1001ms), (Changes{{}, {}, kCleared}));
    EXPECT_TRUE(board.empty());
    EXPECT_EQ(board.tick(start + 2000ms), Changes{});
}

TEST(DownloadBoard, PublishesChangesAtMostTenTimesASecondAndNothingTwice) {
    DownloadBoard board;
    auto start = Clock::now();
    auto id = board.add(start);
    board.set_amount(id, {0, 1000});
    ASSERT_EQ(board.tick(start + 1s).show, std::vector{id});
    int updates = 0, launcher_updates = 0;
    // A download that reports every millisecond for a second.
    for (int ms = 1; ms <= 1000; ++ms) {
        board.set_amount(id, {static_cast<std::uint64_t>(ms), 1000});
        // The row was shown at 1 s, so updates fall due every 100 ms after that: ten in this loop,
        // the last at its final step.
        auto changes = board.tick(start + 1s + std::chrono::milliseconds(ms));
        updates += static_cast<int>(changes.update.size());
        launcher_updates += changes.launcher ? 1 : 0;
    }
    EXPECT_EQ(updates, 10);
    EXPECT_EQ(launcher_updates, 10);
    EXPECT_EQ(board.amount(id), (DownloadAmount{1000, 1000}));
    // Nothing new: nothing published.
    EXPECT_EQ(board.tick(start + 5s), Changes{});
    // A step below a thousandth moves the row's bytes but not the launcher.
    board.set_amount(id, {1000, 1000000});
    // The new size drops the share from 1 to 0.001, which the launcher gets; one more byte makes
    // 0.001001, too small a step for it.
    auto coarse = board.tick(start + 6s);
    EXPECT_EQ(coarse.update, std::vector{id});
    ASSERT_TRUE(coarse.launcher);
    board.set_amount(id, {1001, 1000000});
    EXPECT_EQ(board.tick(start + 7s), (Changes{{}, {id}, std::nullopt}));
}

TEST(DownloadBoard, LauncherCombinesTheShownDownloadsAndHidesWithoutASize) {
    DownloadBoard board;
    auto start = Clock::now();
    auto [sized, unsized] = two_downloads(board, start, {30, 100}, {5000, std::nullopt});
    auto first = board.tick(start + 1s);
    EXPECT_EQ(first.show.size(), 2u);
    EXPECT_EQ(first.launcher, std::optional(std::optional(0.3)));
    // Only the download without a size is left: there is nothing to show as a share.
    board.end(sized);
    // The unsized download is still on the board, so the launcher is told to clear, which differs
    // from no change.
    EXPECT_EQ(board.tick(start + 2s).launcher, kCleared);
}

}  // namespace
}  // namespace tarn
