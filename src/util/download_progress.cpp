/*
 * Tracks how far each download has come, decides when a change is worth publishing, and words the
 * progress for display. Callers add a download, report amounts as they arrive and call tick
 * regularly; tick compares the current amounts with those last published and returns only the
 * differences. The time is passed in, so the board reads no clock itself.
 */
#include "util/download_progress.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace tarn {

// An unknown or zero size gives no fraction, which also avoids dividing by zero.
std::optional<double> download_fraction(const DownloadAmount& amount) {
    if (!amount.size || *amount.size == 0) return std::nullopt;
    return std::min(1.0, static_cast<double>(amount.received) / static_cast<double>(*amount.size));
}

// Weighted by bytes, not averaged per download: 50 of 100 and 0 of 300 give 50 / 400 = 0.125.
// Downloads without a known size count in neither sum.
std::optional<double> combined_fraction(const std::vector<DownloadAmount>& amounts) {
    double received = 0, size = 0;
    for (const auto& amount : amounts) {
        if (!amount.size || *amount.size == 0) continue;
        // A server that sends more than it announced counts as done, not as more than done.
        received += static_cast<double>(std::min(amount.received, *amount.size));
        size += static_cast<double>(*amount.size);
    }
    if (size == 0) return std::nullopt;
    return received / size;
}

DownloadBoard::Id DownloadBoard::add(Clock::time_point now) {
    Id id = next_id_++;
    // The empty last field marks the download as not yet shown.
    downloads_[id] = Download{now, {}, std::nullopt};
    return id;
}

void DownloadBoard::set_amount(Id id, DownloadAmount amount) {
    // An unknown id is ignored, so a late report cannot bring back a download that has ended.
    if (auto found = downloads_.find(id); found != downloads_.end()) found->second.amount = amount;
}

void DownloadBoard::end(Id id) { downloads_.erase(id); }

DownloadBoard::Changes DownloadBoard::tick(Clock::time_point now) {
    Changes changes;
    // The end of the last download is never held back: the launcher clears at once.
    bool due = !last_publish_ || now - *last_publish_ >= kUpdateInterval;
    // The exception applies while launcher_ still holds a value; it is emptied below, so later
    // ticks on an empty board wait for the interval again.
    if (!due && !(downloads_.empty() && launcher_)) return changes;
    std::vector<DownloadAmount> shown;
    for (auto& [id, download] : downloads_) {
        if (!download.published) {
            // A download younger than kShowAfter is skipped entirely and does not count towards
            // the launcher either; one that ends before then is never shown.
            if (now - download.started < kShowAfter) continue;
            changes.show.push_back(id);
            download.published = download.amount;
        } else if (*download.published != download.amount) {
            changes.update.push_back(id);
            download.published = download.amount;
        }
        shown.push_back(download.amount);
    }
    std::optional<double> launcher;
    if (!shown.empty()) launcher = combined_fraction(shown);
    // Published in thousandths: finer steps cannot be seen and would only cost signals.
    auto step = [](std::optional<double> value) {
        return value ? std::optional(std::lround(*value * 1000)) : std::nullopt;
    };
    // 0.5001 and 0.5004 both round to 500, so that move is not published.
    if (step(launcher) != step(launcher_)) changes.launcher = launcher;
    // Stored even when nothing was published. Slow progress is not lost, because the rounded step
    // still equals the last published one until it changes.
    launcher_ = launcher;
    // Only a tick that reports something restarts the interval, so an idle tick does not delay the
    // next change.
    if (changes != Changes{}) last_publish_ = now;
    return changes;
}

namespace {

std::string size_text(std::uint64_t bytes) {
    static constexpr const char* units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    // Stops at the last unit, so larger amounts stay in TB. 1536 bytes take one division and read
    // "1.5 KB".
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    if (unit == 0) {
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    } else {
        std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    }
    return text;
}

}  // namespace

std::string progress_text(const DownloadAmount& amount, bool chinese) {
    std::string received = size_text(amount.received);
    auto fraction = download_fraction(amount);
    if (!fraction) return received;
    // Rounded down so that 995 of 1000 reads 99%, not 100%. A fraction exists only with a known
    // size, which makes reading amount.size below valid.
    std::string percent = std::to_string(static_cast<int>(std::floor(*fraction * 100))) + "%";
    if (chinese) return received + " / " + size_text(*amount.size) + "（" + percent + "）";
    return received + " of " + size_text(*amount.size) + " (" + percent + ")";
}

std::string_view strip_text(StripText text, bool chinese) {
    // English and Chinese, in the order of the enumeration.
    static constexpr std::pair<std::string_view, std::string_view> texts[] = {
        {"Open", "打开"},       {"Show in folder", "在文件夹中显示"},
        {"Cancel", "取消"},     {"Downloaded", "已下载"},
        {"Failed", "下载失败"}, {"Cancelled", "已取消"},
    };
    // The enumerator is the index and nothing checks its range: a new StripText value needs its
    // pair at the same position.
    const auto& [english, in_chinese] = texts[static_cast<std::size_t>(text)];
    return chinese ? in_chinese : english;
}

std::string finished_notification_title(std::string_view name, bool saved, bool chinese) {
    std::string title(name);
    if (chinese) return title + (saved ? " 已下载" : " 下载失败");
    return title + (saved ? " downloaded" : " failed");
}

}  // namespace tarn
