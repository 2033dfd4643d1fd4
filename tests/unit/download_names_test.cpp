/*
 * Checks the way from a suggested download name to a file on disk. A suggestion is first reduced
 * to one plain file name; a free path is then found by counting up a number at the end of the
 * stem, and the file is created exclusively under it. The device and inode kept from creation
 * later decide whether a removal still concerns that same file. The tests that touch the disk
 * share a fixture with a scratch folder, emptied before each of them.
 */
#include "util/download_names.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <utility>

#include "test_platform.hpp"
#include "util/download_files.hpp"

namespace tarn {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

void expect_file_names(std::span<const std::pair<std::string, std::string>> cases) {
    for (const auto& [suggested, expected] : cases) {
        EXPECT_EQ(make_file_name(suggested), expected) << "suggested: " << suggested;
    }
}

TEST(MakeFileName, KeepsOnlyTheLastNonBlankPieceOrFallsBackToDownload) {
    // Both slashes and backslashes separate pieces, and blank pieces at the end are skipped: "a/b/
    // \t/\n" gives "b". Dots are not blank, so "x/.." picks ".." and falls back to "download"
    // instead of "x". A colon matters only in the chosen piece: "a:b.txt" is refused, but the one
    // in "C:\Users\me\notes.txt" is already cut off.
    const std::pair<std::string, std::string> cases[] = {
        {"report.pdf", "report.pdf"},
        {"a/b/c.txt", "c.txt"},
        {"dir\\sub\\ ", "sub"},
        {"a/b/ \t/\n", "b"},
        {"../", "download"},
        {"../../etc/passwd", "passwd"},
        {"x/..", "download"},
        {"x/.", "download"},
        {"..\\..", "download"},
        {"...", "download"},
        {"a:b.txt", "download"},
        {"C:", "download"},
        {"C:\\Users\\me\\notes.txt", "notes.txt"},
        {"", "download"},
        {"   ", "download"},
        {"/", "download"},
        {"  report final.pdf  ", "report final.pdf"},
        {"tab\tinside", "tabinside"},
        // Unicode white space around the name goes; other characters stay as they are.
        {"\u3000名前.txt\u00a0", "名前.txt"},
        {"\u2028line\u2029", "line"},
        {"zero\u200bwidth", "zero\u200bwidth"},
        {"<>|?*\"", "<>|?*\""},
    };
    expect_file_names(cases);
}

// A name must not hide what it is: no control characters (a line break splits it in a file list or a
// desktop entry), no bidirectional controls (they show "exe.txt" for "txt.exe"), no leading dots (a
// hidden file, or a name that means the folder itself).
TEST(MakeFileName, DropsControlAndBidiCharactersAndLeadingDots) {
    // A piece made only of control characters counts as blank, so "a/\x01" gives "a". Leading dots
    // go after the control characters, or ".\x01." would leave a dot behind, and the space
    // uncovered in ". spaced" goes too. The s suffix keeps the text after the embedded NUL.
    const std::pair<std::string, std::string> cases[] = {
        {"../../.config/autostart/evil\nx.desktop", "evilx.desktop"},
        {"\x1b[31mred\x07.txt", "[31mred.txt"},
        {"nul\0inside.txt"s, "nulinside.txt"},
        {"del\x7f.txt", "del.txt"},
        {"c1\u0085\u009b.txt", "c1.txt"},
        {"invoice\u202Etxt.exe", "invoicetxt.exe"},
        {"\u2066a\u2067b\u2068c\u2069\u200e\u200f\u061c\u202a\u202b\u202c\u202d.pdf", "abc.pdf"},
        {"two\u2028lines", "twolines"},
        {".bashrc", "bashrc"},
        {"..hidden.txt", "hidden.txt"},
        {". spaced", "spaced"},
        {".", "download"},
        {"\x01", "download"},
        {"a/\x01", "a"},
        {".\x01.", "download"},
        {"\u202E", "download"},
        {"name.tar.gz", "name.tar.gz"},
    };
    expect_file_names(cases);
}

TEST(MakeFileName, InvalidUtf8IsNotTakenForWhiteSpace) {
    // A no-break space is the two bytes C2 A0 in UTF-8. A lone A0 or C2 is only an invalid byte
    // and has to stay, so trimming must work on decoded characters.
    EXPECT_EQ(make_file_name("\xff name\xa0"), "\xff name\xa0");
    EXPECT_EQ(make_file_name("a/\xc2"), "\xc2");
}

// Gives each test an empty folder named after the process, so that test programs running at once
// do not disturb each other.
class FreeNames : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("tarn-free-names-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    // The one-byte content lets a test tell an untouched file from one that was emptied.
    void touch(const std::string& name) { std::ofstream(folder_ / name) << "x"; }
    fs::path folder_;
};

TEST_F(FreeNames, FollowTheHyphenNumberSequence) {
    struct Case {
        std::vector<std::string> existing;
        std::string wanted;
        std::string expected;
    };
    // The number goes before the last dot, hence "archive.tar-1.gz", and a leading dot starts no
    // extension. Only digits after the last hyphen continue a count: "report-007" is read as 7 and
    // becomes "report-8", while "v-+5" gets a new "-1". The count ends at 4294967295, the largest
    // unsigned 32-bit value.
    const Case cases[] = {
        {{}, "report.pdf", "report.pdf"},
        {{"report.pdf"}, "report.pdf", "report-1.pdf"},
        {{"report.pdf", "report-1.pdf"}, "report.pdf", "report-2.pdf"},
        {{"my-file.pdf"}, "my-file.pdf", "my-file-1.pdf"},
        {{"archive.tar.gz"}, "archive.tar.gz", "archive.tar-1.gz"},
        {{"README"}, "README", "README-1"},
        {{".bashrc"}, ".bashrc", ".bashrc-1"},
        {{"file."}, "file.", "file-1."},
        {{"report-9.pdf"}, "report-9.pdf", "report-10.pdf"},
        {{"report-007.pdf"}, "report-007.pdf", "report-8.pdf"},
        {{"report-.pdf"}, "report-.pdf", "report--1.pdf"},
        {{"v-+5.txt"}, "v-+5.txt", "v-+5-1.txt"},
        {{"x-4294967294.txt"}, "x-4294967294.txt", "x-4294967295.txt"},
        // The end of the sequence: the name comes back unchanged.
        {{"x-4294967295.txt"}, "x-4294967295.txt", "x-4294967295.txt"},
        {{"y.txt", "y-1.txt", "y-2.txt"}, "y.txt", "y-3.txt"},
        // Too large for the sequence: a new one starts.
        {{"x-4294967296.txt"}, "x-4294967296.txt", "x-4294967296-1.txt"},
    };
    for (const auto& c : cases) {
        // Files of an earlier row would take names that a later row expects to be free.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        for (const auto& name : c.existing) touch(name);
        EXPECT_EQ(next_free_path(folder_ / c.wanted), folder_ / c.expected) << c.wanted;
    }
}

TEST_F(FreeNames, FoldersAndDanglingLinksAreTaken) {
    fs::create_directory(folder_ / "photos");
    EXPECT_EQ(next_free_path(folder_ / "photos"), folder_ / "photos-1");
    // The link's target does not exist, so a check that follows links would call the name free.
    if (!test::make_symlink(folder_ / "nowhere", folder_ / "link.txt")) GTEST_SKIP() << "this system made no link";
    EXPECT_EQ(next_free_path(folder_ / "link.txt"), folder_ / "link-1.txt");
}

TEST_F(FreeNames, ExclusiveCreationNeverOpensAnExistingFile) {
    touch("a.txt");
    // Opening a dangling link for writing could create its target, which is why elsewhere.txt must
    // still be missing afterwards. Without links, a plain file takes the name, so the expected
    // number stays 2.
    if (!test::make_symlink(folder_ / "elsewhere.txt", folder_ / "a-1.txt")) touch("a-1.txt");
    auto created = create_free_file(folder_ / "a.txt");
    ASSERT_TRUE(created) << created.error();
    EXPECT_EQ(created->path, folder_ / "a-2.txt");
    EXPECT_FALSE(fs::exists(folder_ / "elsewhere.txt"));
    std::ifstream kept(folder_ / "a.txt");
    std::string content;
    kept >> content;
    EXPECT_EQ(content, "x");
}

TEST_F(FreeNames, ACallerCanTurnNamesDown) {
    touch("b.txt.part");
    // The name b.txt is itself free, but the caller refuses it because b.txt.part exists, so the
    // search moves on to b-1.txt. The suffix is added to a copy, as the candidate is const.
    auto created = create_free_file(
        folder_ / "b.txt", [](const fs::path& candidate) { return !path_is_taken(fs::path(candidate) += ".part"); });
    ASSERT_TRUE(created) << created.error();
    EXPECT_EQ(created->path, folder_ / "b-1.txt");
}

TEST_F(FreeNames, CreationStopsAtTheEndOfTheSequenceAndOnSystemErrors) {
    touch("z-4294967295.bin");
    auto exhausted = create_free_file(folder_ / "z-4294967295.bin");
    ASSERT_FALSE(exhausted);
    EXPECT_EQ(exhausted.error(), "no free download filename");

    // A system error ends the search with its own message; trying further numbers in a missing
    // folder could not succeed.
    auto missing_folder = create_free_file(folder_ / "no" / "such.txt");
    ASSERT_FALSE(missing_folder);
    if (!test::kWindows) {
        EXPECT_EQ(missing_folder.error(), "No such file or directory");
    }
    EXPECT_NE(missing_folder.error(), "no free download filename");

    // The explicit length keeps the NUL in the name. A system call would stop reading there and
    // create "a" instead.
    auto with_nul = create_free_file(folder_ / std::string("a\0b", 3));
    ASSERT_FALSE(with_nul);
    EXPECT_FALSE(fs::exists(folder_ / "a"));
}

TEST_F(FreeNames, RemovalLeavesAFileThatTookTheNameSince) {
    auto created = create_free_file(folder_ / "c.txt");
    ASSERT_TRUE(created);
    fs::path path = created->path;
    // The created file is still held open here, so on POSIX systems its inode stays in use and the
    // new c.txt cannot receive the same number.
    fs::remove(path);
    touch("c.txt");
    // Finding another file under the name counts as success, not as an error: nothing of the
    // caller's is left to remove.
    ASSERT_TRUE(remove_created_file(path, created->device, created->inode));
    EXPECT_TRUE(fs::exists(path));

    auto again = create_free_file(folder_ / "d.txt");
    ASSERT_TRUE(again);
    // Closed first, as the downloads do: Windows keeps an open file's name until it is closed.
    ASSERT_TRUE(again->file.close());
    ASSERT_TRUE(remove_created_file(again->path, again->device, again->inode));
    EXPECT_FALSE(fs::exists(again->path));
}

}  // namespace
}  // namespace tarn
