// The rules and pages for a page that cannot be shown: renderer ends, network failures, the
// languages spelling is checked in.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "util/error_pages.hpp"
#include "util/recovery_rules.hpp"
#include "util/spelling_languages.hpp"

namespace tarn {
namespace {

using namespace std::chrono_literals;

TEST(RendererEnds, TheFourthEndWithinAMinuteIsNotReloaded) {
    RendererEnds ends;
    // An hour past the clock's zero point, so that looking back a minute stays above zero.
    auto start = Clock::time_point{} + 1h;
    EXPECT_TRUE(ends.reload_after_end(start));
    EXPECT_TRUE(ends.reload_after_end(start + 10s));
    EXPECT_TRUE(ends.reload_after_end(start + 20s));
    EXPECT_FALSE(ends.reload_after_end(start + 59s));
    // The end at 0s has dropped out, but 10s, 20s and 59s remain. The refused end at 59s therefore
    // counts as well; without it only two would be left and this one would be reloaded.
    EXPECT_FALSE(ends.reload_after_end(start + 61s));  // three ends still within the last minute
}

TEST(RendererEnds, EndsOlderThanAMinuteNoLongerCount) {
    RendererEnds ends;
    auto start = Clock::time_point{} + 1h;
    for (auto at : {0s, 1s, 2s}) EXPECT_TRUE(ends.reload_after_end(start + at));
    // An end exactly 60s old is already outside the window, which leaves those at 1s and 2s and
    // makes this the third.
    EXPECT_TRUE(ends.reload_after_end(start + 60s));  // the first is a minute old
    EXPECT_TRUE(ends.reload_after_end(start + 200s));
}

TEST(NetworkRetries, EachFailedRetryWaitsTwiceAsLongUpToFiveMinutes) {
    NetworkRetries retries;
    auto now = Clock::time_point{} + 1h;
    std::vector<long long> delays;
    for (int attempt = 0; attempt < 8; ++attempt) {
        // The wait doubles from 10s: 10, 20, 40, 80, 160. The next would be 320 and is held at 300
        // from then on.
        auto delay = retries.delay_after_failure("https://site.test/a", now);
        delays.push_back(delay.count());
        now += delay + 2s;  // the retry, and its failure shortly after
    }
    EXPECT_EQ(delays, (std::vector<long long>{10, 20, 40, 80, 160, 300, 300, 300}));
}

TEST(NetworkRetries, AnotherAddressOrALateFailureStartsOver) {
    NetworkRetries retries;
    auto now = Clock::time_point{} + 1h;
    EXPECT_EQ(retries.delay_after_failure("https://site.test/a", now), 10s);
    EXPECT_EQ(retries.delay_after_failure("https://site.test/a", now + 12s), 20s);
    // The wait for the first address had reached 20s, but the count belongs to one address, so the
    // new one begins at 10s.
    EXPECT_EQ(retries.delay_after_failure("https://site.test/b", now + 14s), 10s);
    // Long after the last wait: the page had loaded, and this is a new failure.
    EXPECT_EQ(retries.delay_after_failure("https://site.test/b", now + 2h), 10s);
}

TEST(ErrorPages, OfflinePageNamesTheHostEscapedAndRetriesAfterItsDelay) {
    std::string english = offline_page("a<b>.test", 20s, false);
    EXPECT_NE(english.find("Can't reach a&lt;b&gt;.test"), std::string::npos);
    // The raw host must not appear anywhere in the page, not just in the heading.
    EXPECT_EQ(english.find("a<b>"), std::string::npos);
    EXPECT_NE(english.find(">Try again</button>"), std::string::npos);
    // The delay is given in seconds and reaches the page's timer in milliseconds: 20s becomes
    // 20000.
    EXPECT_NE(english.find("}, 20000);"), std::string::npos);
    std::string chinese = offline_page("site.test", 10s, true);
    EXPECT_NE(chinese.find("无法访问 site.test"), std::string::npos);
    EXPECT_NE(chinese.find(">重试</button>"), std::string::npos);
    EXPECT_NE(chinese.find("lang=\"zh\""), std::string::npos);
}

TEST(ErrorPages, RendererPageOffersReload) {
    EXPECT_NE(renderer_error_page(false).find(">Reload</button>"), std::string::npos);
    EXPECT_NE(renderer_error_page(true).find(">重新加载</button>"), std::string::npos);
    // The ampersands of the inserted entities must not be escaped again, so the expected text
    // holds a single &amp; for the one & given.
    EXPECT_EQ(html_escape("\"'&"), "&quot;&#39;&amp;");
}

TEST(SpellingLanguages, ReadTheEnvironmentAsTheMessageCataloguesDo) {
    using Env = std::map<std::string, std::string>;
    using Languages = std::vector<std::string>;
    // LC_ALL goes before LC_MESSAGES, and that before LANG; an empty variable counts as unset.
    // Encoding and modifier are cut off, so de_DE.UTF-8@euro gives de_DE. A LANGUAGE list replaces
    // the single locale, without its empty parts and repeats: nl_NL:fr::nl_NL:en gives nl_NL, fr,
    // en.
    const std::pair<Env, Languages> cases[] = {
        {{}, {"en_US"}},
        {{{"LANG", "C.UTF-8"}}, {"en_US"}},
        {{{"LANG", "POSIX"}, {"LANGUAGE", "de"}}, {"en_US"}},  // LANGUAGE is ignored in the C locale
        {{{"LANG", "de_DE.UTF-8@euro"}}, {"de_DE"}},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}}, {"fr_FR"}},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR"}, {"LC_ALL", "pt_BR"}}, {"pt_BR"}},
        {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "nl_NL:fr::nl_NL:en"}}, {"nl_NL", "fr", "en"}},
        {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", ""}}, {"de_DE"}},
        {{{"LC_ALL", ""}, {"LANG", "sv_FI.UTF-8"}}, {"sv_FI"}},
    };
    for (const auto& [environment, expected] : cases) {
        // Works like getenv: null for a variable that is not set, an empty text for one set to
        // nothing. The pointer refers into the environment map, which outlives the call.
        auto lookup = [&environment](const char* name) -> const char* {
            auto found = environment.find(name);
            return found == environment.end() ? nullptr : found->second.c_str();
        };
        Languages got = spelling_languages(lookup);
        EXPECT_EQ(got, expected) << (environment.empty() ? "" : environment.begin()->second);
    }
}

}  // namespace
}  // namespace tarn
