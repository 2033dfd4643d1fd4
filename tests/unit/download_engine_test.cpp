// The download command's engine against real HTTP servers on 127.0.0.1 (tests/e2e/download_server.py),
// with a host that stands in for the calling window: its cookies, its current page and its toasts.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "commands/download_file.hpp"
#include "util/download_destination.hpp"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kStart = "Start downloading~";
const std::string kSuccess = "Download successful, saved to download directory~";
const std::string kFailure = "Download failed~";
const std::string kCannotSave = "Cannot save to the download directory~";

// One server process; stopped with the test suite.
class ServerProcess {
public:
    void start() {
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            std::string script = std::string(TARN_SOURCE_DIR) + "/tests/e2e/download_server.py";
            execl("/usr/bin/python3", "python3", script.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        FILE* stream = fdopen(out[0], "r");
        ASSERT_EQ(std::fscanf(stream, "PORT %d", &port_), 1) << "the download server did not start";
        std::fclose(stream);
        origin_ = "http://127.0.0.1:" + std::to_string(port_);
    }
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    std::string url(const std::string& path) const { return origin_ + path; }
    const std::string& origin() const { return origin_; }
    int port() const { return port_; }

    // What the server has received, oldest first.
    json requests(const std::string& prefix) const {
        json matching = json::array();
        for (const auto& request : json::parse(get("/_requests"))) {
            if (request["path"].get<std::string>().starts_with(prefix)) matching.push_back(request);
        }
        return matching;
    }
    void forget_requests() const { get("/_clear"); }

private:
    std::string get(const std::string& path) const {
        std::string body;
        CURL* easy = curl_easy_init();
        std::string address = url(path);
        curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
        curl_easy_setopt(
            easy, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
                static_cast<std::string*>(out)->append(data, size * count);
                return size * count;
            });
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
        curl_easy_perform(easy);
        curl_easy_cleanup(easy);
        return body;
    }

    pid_t pid_ = -1;
    int port_ = 0;
    std::string origin_;
};

ServerProcess first_server;
ServerProcess second_server;

class RecordingHost final : public DownloadHost {
public:
    explicit RecordingHost(fs::path folder) : folder_(std::move(folder)) {}

    veld::Result<fs::path> destination() override {
        if (destination_error) return veld::error(*destination_error);
        UserFolders none{[] { return veld::Result<fs::path>(veld::error("unused")); },
                         [] { return veld::Result<fs::path>(veld::error("unused")); }};
        return resolve_download_dir(folder_.string(), none);
    }
    std::optional<std::string> current_url() override { return page; }
    std::optional<std::string> cookies_for(const std::string& url) override {
        std::lock_guard lock(mutex_);
        cookie_queries.push_back(url);
        return cookies ? cookies(url) : std::nullopt;
    }
    void show_toast(std::string_view message) override {
        std::lock_guard lock(mutex_);
        toasts.emplace_back(message);
    }

    std::optional<std::string> destination_error;
    std::optional<std::string> page;
    std::function<std::optional<std::string>(const std::string&)> cookies;
    std::vector<std::string> cookie_queries;
    std::vector<std::string> toasts;

private:
    fs::path folder_;
    std::mutex mutex_;
};

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string content(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class DownloadEngine : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        first_server.start();
        second_server.start();
    }
    static void TearDownTestSuite() {
        first_server.stop();
        second_server.stop();
    }
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("tarn-engine-" + std::to_string(getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        host_ = std::make_unique<RecordingHost>(folder_);
        first_server.forget_requests();
        second_server.forget_requests();
    }
    void TearDown() override { fs::remove_all(folder_); }

    veld::Result<void> download(const std::string& url, const std::string& filename = "saved.bin") {
        DownloadFileParams params{url, filename, "en-US", std::nullopt, std::nullopt};
        return download(params);
    }
    veld::Result<void> download(const DownloadFileParams& params) { return download_file(params, *host_); }

    fs::path folder_;
    std::unique_ptr<RecordingHost> host_;
};

TEST_F(DownloadEngine, TenRedirectsAreFollowedAndTheEleventhIsRefused) {
    for (const char* form : {"", "?abs=1"}) {
        ASSERT_TRUE(download(first_server.url(std::string("/redirect/10") + form), "ten.txt"));
        EXPECT_EQ(content(folder_ / "ten.txt"), "done") << form;
    }
    EXPECT_EQ(host_->toasts, (std::vector<std::string>{kStart, kSuccess, kStart, kSuccess}));

    host_->toasts.clear();
    auto eleven = download(first_server.url("/redirect/11"), "eleven.txt");
    ASSERT_FALSE(eleven);
    EXPECT_EQ(eleven.error(), "Download exceeded 10 redirects");
    EXPECT_EQ(host_->toasts, (std::vector<std::string>{kStart, kFailure}));

    auto loop = download(first_server.url("/loop"), "loop.txt");
    ASSERT_FALSE(loop);
    EXPECT_EQ(loop.error(), "Download exceeded 10 redirects");
    EXPECT_EQ(entries(folder_), (std::vector<std::string>{"ten-1.txt", "ten.txt"}));
}

TEST_F(DownloadEngine, EveryRedirectStatusIsANewGetResolvedAgainstTheCurrentUrl) {
    for (int status : {301, 302, 303, 307, 308}) {
        ASSERT_TRUE(download(first_server.url("/redirect/2?status=" + std::to_string(status)), "s.txt")) << status;
    }
    // A relative reference with dot segments, and a reference to another origin.
    std::string relative = first_server.url("/to?url=../redirect/0");
    ASSERT_TRUE(download(relative, "relative.txt"));
    EXPECT_EQ(content(folder_ / "relative.txt"), "done");
    ASSERT_TRUE(download(first_server.url("/to?url=" + second_server.url("/redirect/1")), "other.txt"));
    EXPECT_EQ(content(folder_ / "other.txt"), "done");
    EXPECT_EQ(entries(folder_).size(), 7u);
}

TEST_F(DownloadEngine, CookiesAreAskedForEveryHopAndSentAsTheWebViewGivesThem) {
    host_->cookies = [](const std::string& url) -> std::optional<std::string> {
        if (url.find("/redirect/0") != std::string::npos) return std::nullopt;
        return "hop=" + url.substr(url.rfind('/') + 1) + "; session=abc";
    };
    ASSERT_TRUE(download(first_server.url("/redirect/2?abs=1"), "c.txt"));
    EXPECT_EQ(host_->cookie_queries,
              (std::vector<std::string>{first_server.url("/redirect/2?abs=1"), first_server.url("/redirect/1"),
                                        first_server.url("/redirect/0")}));
    json hops = first_server.requests("/redirect/");
    ASSERT_EQ(hops.size(), 3u);
    EXPECT_EQ(hops[0]["headers"]["cookie"], "hop=2?abs=1; session=abc");
    EXPECT_EQ(hops[1]["headers"]["cookie"], "hop=1; session=abc");
    EXPECT_FALSE(hops[2]["headers"].contains("cookie"));
}

TEST_F(DownloadEngine, HeadersAreSentOnlyWhenValidAndNothingElseIdentifiesThePage) {
    struct Case {
        std::optional<std::string> user_agent;
        std::optional<std::string> cookie;
        json expected_agent;
        json expected_cookie;
    };
    const Case cases[] = {
        {"TestAgent/1.0 (X11)", "a=1", "TestAgent/1.0 (X11)", "a=1"},
        {std::nullopt, std::nullopt, nullptr, nullptr},
        {"", "", "", nullptr},
        {"bad\r\nX-Injected: 1", "a=1\r\nX-Injected: 1", nullptr, nullptr},
    };
    int index = 0;
    for (const auto& c : cases) {
        host_->cookies = [&c](const std::string&) { return c.cookie; };
        DownloadFileParams params{first_server.url("/echo"), "echo.json", std::nullopt, c.user_agent, std::nullopt};
        ASSERT_TRUE(download(params));
        std::string name = index == 0 ? "echo.json" : "echo-" + std::to_string(index) + ".json";
        json echoed = json::parse(content(folder_ / name));
        EXPECT_EQ(echoed["User-Agent"], c.expected_agent) << index;
        EXPECT_EQ(echoed["Cookie"], c.expected_cookie) << index;
        EXPECT_EQ(echoed["Referer"], nullptr) << index;
        ++index;
    }
    for (const auto& request : first_server.requests("/echo")) EXPECT_FALSE(request["headers"].contains("x-injected"));
}

TEST_F(DownloadEngine, RefererFollowsStrictOriginWhenCrossOrigin) {
    const std::string page = first_server.url("/page/app?tab=1#section");
    const std::string page_with_credentials =
        "http://user:secret@127.0.0.1:" + std::to_string(first_server.port()) + "/page/app?tab=1#section";
    struct Case {
        std::optional<std::string> current;
        std::optional<std::string> page_url;
        std::string target;
        json expected;
    };
    const Case cases[] = {
        // Same origin: the page address without fragment and credentials.
        {page, page_with_credentials, first_server.url("/echo"), first_server.url("/page/app?tab=1")},
        // Another origin: only the origin.
        {page, page, second_server.url("/echo"), first_server.origin() + "/"},
        // A page address of another origin than the page shown: none at all.
        {second_server.url("/"), page, first_server.url("/echo"), nullptr},
        // The web view's address cannot be read, or is not a web page: none.
        {std::nullopt, page, first_server.url("/echo"), nullptr},
        {"about:blank", page, first_server.url("/echo"), nullptr},
        // From https to http: none.
        {"https://127.0.0.1:" + std::to_string(first_server.port()) + "/",
         "https://127.0.0.1:" + std::to_string(first_server.port()) + "/page", first_server.url("/echo"), nullptr},
        // Same origin, then a hop to another origin: the second hop carries only the origin.
        {page, page, first_server.url("/to?url=" + second_server.url("/echo")), first_server.origin() + "/"},
    };
    for (const auto& c : cases) {
        host_->page = c.current;
        DownloadFileParams params{c.target, "echo.json", std::nullopt, std::nullopt, c.page_url};
        ASSERT_TRUE(download(params)) << c.target;
        json echoed = json::parse(content(folder_ / "echo.json"));
        EXPECT_EQ(echoed["Referer"], c.expected) << c.target << " from " << c.page_url.value_or("-");
        fs::remove(folder_ / "echo.json");
    }
    json hops = first_server.requests("/to");
    ASSERT_FALSE(hops.empty());
    EXPECT_EQ(hops.back()["headers"]["referer"], first_server.url("/page/app?tab=1"));
}

TEST_F(DownloadEngine, FinalStatusesOutside2xxFailAndNoContentSavesAnEmptyFile) {
    ASSERT_TRUE(download(first_server.url("/status/204"), "empty.txt"));
    EXPECT_TRUE(fs::exists(folder_ / "empty.txt"));
    EXPECT_EQ(fs::file_size(folder_ / "empty.txt"), 0u);
    const std::pair<std::string, std::string> cases[] = {
        {"/status/304", "Download failed with HTTP status 304 Not Modified"},
        {"/status/404", "Download failed with HTTP status 404 Not Found"},
        {"/status/599", "Download failed with HTTP status 599 <unknown status code>"},
        {"/status/302", "Download failed with HTTP status 302 Found"},  // a redirect without Location
    };
    for (const auto& [path, expected] : cases) {
        host_->toasts.clear();
        auto failed = download(first_server.url(path), "failed.txt");
        ASSERT_FALSE(failed) << path;
        EXPECT_EQ(failed.error(), expected);
        EXPECT_EQ(host_->toasts, (std::vector<std::string>{kStart, kFailure})) << path;
    }
    EXPECT_EQ(entries(folder_), (std::vector<std::string>{"empty.txt"}));
}

TEST_F(DownloadEngine, ABodyCutOffLeavesNoFileAndNoFailureToast) {
    auto cut = download(first_server.url("/cut?size=4000000&sent=1500000"), "cut.bin");
    ASSERT_FALSE(cut);
    EXPECT_TRUE(cut.error().starts_with("Failed to get chunk: ")) << cut.error();
    EXPECT_EQ(host_->toasts, (std::vector<std::string>{kStart}));
    EXPECT_TRUE(entries(folder_).empty());
}

TEST_F(DownloadEngine, AWriteErrorUnderTheFileSizeLimitLeavesNoFile) {
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limited = before;
    limited.rlim_cur = 256 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    auto result = download(first_server.url("/bytes/big.bin?size=3000000"), "big.bin");
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Failed to write chunk: File too large");
    EXPECT_EQ(host_->toasts, (std::vector<std::string>{kStart, kCannotSave}));
    EXPECT_TRUE(entries(folder_).empty());
}

TEST_F(DownloadEngine, RequestPhaseFailuresShowTheFailureToast) {
    const std::pair<std::string, std::string> cases[] = {
        {"blob:" + first_server.url("/0b4f"), "Downloads require an HTTP(S) URL"},
        {"data:text/plain,hello", "Downloads require an HTTP(S) URL"},
        {first_server.url("/to?url=ftp://127.0.0.1/file"), "Downloads require an HTTP(S) URL"},
        {first_server.url("/bad-location"), "Invalid download redirect: the Location header is not visible ASCII text"},
    };
    for (const auto& [url, expected] : cases) {
        host_->toasts.clear();
        auto failed = download(url);
        ASSERT_FALSE(failed) << url;
        EXPECT_EQ(failed.error(), expected) << url;
        EXPECT_EQ(host_->toasts, (std::vector<std::string>{kStart, kFailure})) << url;
    }

    // Nothing listens on the port of a stopped server.
    ServerProcess gone;
    gone.start();
    std::string address = gone.url("/echo");
    gone.stop();
    host_->toasts.clear();
    auto refused = download(address);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("onnect"), std::string::npos) << refused.error();
    EXPECT_EQ(host_->toasts, (std::vector<std::string>{kStart, kFailure}));
    EXPECT_TRUE(entries(folder_).empty());
}

TEST_F(DownloadEngine, FailuresBeforeTheRequestShowTheirOwnToasts) {
    auto invalid = download("not a url");
    ASSERT_FALSE(invalid);
    EXPECT_TRUE(invalid.error().starts_with("Invalid URL: ")) << invalid.error();
    EXPECT_EQ(host_->toasts, (std::vector<std::string>{kStart}));

    // A folder whose name is not UTF-8 cannot hold a path the page may be told about.
    host_->toasts.clear();
    RecordingHost odd_folder(folder_ / "odd-\xff");
    auto not_unicode = download_file(DownloadFileParams{first_server.url("/echo"), "x", "en", {}, {}}, odd_folder);
    ASSERT_FALSE(not_unicode);
    EXPECT_EQ(not_unicode.error(), "Invalid output path");
    EXPECT_EQ(odd_folder.toasts, (std::vector<std::string>{kStart}));

    host_->toasts.clear();
    host_->destination_error = "Download directory must be an absolute path or ~/path";
    auto no_folder = download(first_server.url("/echo"));
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error(), "Download directory must be an absolute path or ~/path");
    EXPECT_EQ(host_->toasts, (std::vector<std::string>{kStart, kCannotSave}));
    EXPECT_TRUE(first_server.requests("/echo").empty());
}

TEST_F(DownloadEngine, ExistingFilesAreNeverOverwrittenAndHostileNamesStayInTheFolder) {
    fs::create_directories(folder_);
    std::ofstream(folder_ / "report.pdf") << "mine";
    ASSERT_TRUE(download(first_server.url("/bytes/r?size=5000"), "report.pdf"));
    EXPECT_EQ(content(folder_ / "report.pdf"), "mine");
    EXPECT_EQ(fs::file_size(folder_ / "report-1.pdf"), 5000u);

    for (const char* name : {"../../escape.txt", "..\\..\\escape.txt", "/etc/escape.txt", "a:b", ".."}) {
        ASSERT_TRUE(download(first_server.url("/bytes/x?size=10"), name)) << name;
    }
    EXPECT_EQ(entries(folder_), (std::vector<std::string>{"download", "download-1", "escape-1.txt", "escape-2.txt",
                                                          "escape.txt", "report-1.pdf", "report.pdf"}));
    EXPECT_FALSE(fs::exists(folder_.parent_path() / "escape.txt"));
    // A NUL would cut the name short in the system call: it is dropped with the other controls.
    ASSERT_TRUE(download(first_server.url("/bytes/x?size=10"), std::string("a\0b", 3)));
    EXPECT_EQ(fs::file_size(folder_ / "ab"), 10u);
}

TEST_F(DownloadEngine, BodiesArriveWhole) {
    ASSERT_TRUE(download(first_server.url("/bytes/p?size=3145731"), "p.bin"));
    std::string saved = content(folder_ / "p.bin");
    ASSERT_EQ(saved.size(), 3145731u);
    for (std::size_t i = 0; i < saved.size(); i += 4093) {
        ASSERT_EQ(static_cast<unsigned char>(saved[i]), i % 256) << i;
    }
}

TEST_F(DownloadEngine, SameNamedDownloadsAtOnceGetDistinctCompleteFiles) {
    constexpr int kCount = 8;
    std::vector<std::thread> downloads;
    std::vector<bool> succeeded(kCount);
    for (int i = 0; i < kCount; ++i) {
        downloads.emplace_back([&, i] {
            DownloadFileParams params{first_server.url("/bytes/same?size=2000000&delay=0.2"), "same.bin", "zh-CN",
                                      std::nullopt, std::nullopt};
            succeeded[i] = download_file(params, *host_).has_value();
        });
    }
    for (auto& thread : downloads) thread.join();
    for (int i = 0; i < kCount; ++i) EXPECT_TRUE(succeeded[i]) << i;
    auto names = entries(folder_);
    ASSERT_EQ(names.size(), static_cast<std::size_t>(kCount));
    for (const auto& name : names) EXPECT_EQ(fs::file_size(folder_ / name), 2000000u) << name;
    EXPECT_EQ(std::count(host_->toasts.begin(), host_->toasts.end(), "下载成功，已保存到下载目录~"), kCount);
}

}  // namespace
}  // namespace tarn
