/*
 * Saves an address to a folder and loads it again through write_last_url_file and
 * read_last_url_file. The fixture gives each test an empty folder, and tests that need a special
 * state put it there by hand before the call. Standard error is captured where a reported failure
 * must be told from silence.
 */
#include "windows/last_url.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tarn {
namespace {

namespace fs = std::filesystem;

class LastUrlFile : public testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep test programs that run side by side out of each
        // other's folder.
        folder_ = fs::temp_directory_path() / ("tarn-last-url-" + std::to_string(::getpid()) + "-" +
                                               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Reads the raw bytes without read_last_url_file, so a mistake shared by writer and reader
    // cannot hide.
    std::string content() const {
        std::ifstream file(folder_ / kLastUrlFile, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    fs::path folder_;
};

TEST_F(LastUrlFile, WritesAndReadsBack) {
    auto url = parse_url("https://example.test/inbox?folder=1#m2");
    ASSERT_TRUE(url);
    write_last_url_file(folder_, *url);
    EXPECT_EQ(content(), "https://example.test/inbox?folder=1#m2");
    auto read = read_last_url_file(folder_);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text, url->text);
}

// A write that fails half-way (here: the file size limit of the process) keeps the address
// saved before, whole, and leaves nothing else in the folder.
TEST_F(LastUrlFile, AFailedWriteKeepsThePreviousAddress) {
    std::ofstream(folder_ / kLastUrlFile, std::ios::binary) << "https://example.test/before";
    std::string long_address = "https://example.test/" + std::string(4000, 'a');
    // The lowered limit would also bind the tests that follow, so only a child process takes it.
    pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // Left at its default, SIGXFSZ would kill the child at the limit; ignored, the write
        // returns an error instead. The address has 21 + 4000 = 4021 bytes, well over the 1024
        // allowed.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        write_last_url_file(folder_, *parse_url(long_address));
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(content(), "https://example.test/before");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{kLastUrlFile});
}

TEST_F(LastUrlFile, AnUnreadableFileIsReportedNotIgnored) {
    // A folder in the file's place cannot be read as a file whatever the user's rights, root
    // included.
    fs::create_directory(folder_ / kLastUrlFile);
    testing::internal::CaptureStderr();
    auto read = read_last_url_file(folder_);
    std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(read);
    EXPECT_TRUE(logged.starts_with("[Tarn] Could not read the last URL: ")) << logged;
}

TEST_F(LastUrlFile, AnEmptyOrMissingFileIsQuietlyNothing) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(read_last_url_file(folder_));
    std::ofstream(folder_ / kLastUrlFile, std::ios::binary).flush();
    EXPECT_FALSE(read_last_url_file(folder_));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace tarn
