#pragma once
// What the user sees of running downloads, decided without the desktop: which downloads have run
// long enough to be shown, which shown ones changed, the combined progress of all that run, at
// most ten updates a second; and the texts of the strip and the notifications.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn {

enum class DownloadOutcome { Saved, Failed, Cancelled };

struct DownloadAmount {
    std::uint64_t received = 0;
    std::optional<std::uint64_t> size;  // when the server gave it
    bool operator==(const DownloadAmount&) const = default;
};

// The share received, in [0, 1]; none without a size.
std::optional<double> download_fraction(const DownloadAmount& amount);

// Received over size summed over the downloads that know their size; none when none does.
std::optional<double> combined_fraction(const std::vector<DownloadAmount>& amounts);

// Downloads shorter than this stay out of sight.
inline constexpr std::chrono::milliseconds kShowAfter{1000};
// The least time between two updates of what is shown.
inline constexpr std::chrono::milliseconds kUpdateInterval{100};
// How long a finished row stays on the strip.
inline constexpr std::chrono::milliseconds kFinishedRowStays{5000};

// The running downloads and what of them was last published. Fed with the latest amounts as often
// as they come; `tick` says what to publish, and publishes nothing twice nor more often than once
// per update interval.
class DownloadBoard {
public:
    using Clock = std::chrono::steady_clock;
    using Id = std::uint64_t;

    Id add(Clock::time_point now);
    void set_amount(Id id, DownloadAmount amount);
    // No longer running: out of the combined progress at the next tick.
    void end(Id id);
    bool empty() const { return downloads_.empty(); }

    struct Changes {
        std::vector<Id> show;    // running for the showing delay, not shown before
        std::vector<Id> update;  // shown, with amounts that changed since they were last published
        // The launcher entry's new progress (inner none: take it away); none when it stays.
        std::optional<std::optional<double>> launcher;
        bool operator==(const Changes&) const = default;
    };
    Changes tick(Clock::time_point now);
    const DownloadAmount& amount(Id id) const { return downloads_.at(id).amount; }

private:
    struct Download {
        Clock::time_point started;
        DownloadAmount amount;
        std::optional<DownloadAmount> published;  // set once shown
    };
    std::map<Id, Download> downloads_;
    Id next_id_ = 1;
    std::optional<Clock::time_point> last_publish_;
    std::optional<double> launcher_;
};

// "1.5 MB of 3.0 MB (50%)" when the size is known, "1.5 MB" otherwise.
std::string progress_text(const DownloadAmount& amount, bool chinese);

enum class StripText { Open, ShowInFolder, Cancel, Saved, Failed, Cancelled };
std::string_view strip_text(StripText text, bool chinese);

// "report.pdf downloaded" or "report.pdf failed".
std::string finished_notification_title(std::string_view name, bool saved, bool chinese);

}  // namespace tarn
