// The platform layer, one table for every system: the rows where Windows' own rules give another
// answer say so in their Windows column. The suite runs natively and, cross-built, under Wine.
#include "detail/platform.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "test_platform.hpp"
#include "veld/files.hpp"
#include "veld/locale.hpp"

namespace veld {
namespace {

namespace fs = std::filesystem;

using test::kWindows;

// Opened as binary so that Windows does not translate line ends. A file that cannot be opened
// reads as empty text, which then fails the caller's comparison.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Gives each test an empty folder of its own and removes it afterwards. Several tests list the
// folder or expect it to be empty, so nothing else may be put there.
class PlatformFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time apart. As ids are reused,
        // a folder left by an earlier run is removed first.
        folder_ = fs::temp_directory_path() / ("veld-platform-" + std::to_string(platform::process_id()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
};

// Refused stands for an error. A name that is already taken is a different result: success, but
// without a file.
enum class Outcome { Created, Refused };

// On Windows the part before the first dot decides about device names, with spaces at its end
// ignored: "aux .tar.gz" is AUX and refused, while COM0 and console.txt are ordinary names. On the
// other systems the whole table is created as asked.
TEST_F(PlatformFiles, NewFilesAreCreatedUnderTheNameAsked) {
    struct Case {
        const char* name;  // UTF-8
        Outcome posix, windows;
    } cases[] = {
        {"plain.txt", Outcome::Created, Outcome::Created},
        {"\xc3\xbc"
         "ber \xe6\x97\xa5\xe6\x9c\xac.txt",
         Outcome::Created, Outcome::Created},
        {".hidden", Outcome::Created, Outcome::Created},
        // Device names, in any case and with any extension.
        {"NUL", Outcome::Created, Outcome::Refused},
        {"con.txt", Outcome::Created, Outcome::Refused},
        {"Com1.log", Outcome::Created, Outcome::Refused},
        {"lpt9", Outcome::Created, Outcome::Refused},
        {"aux .tar.gz", Outcome::Created, Outcome::Refused},
        {"COM0", Outcome::Created, Outcome::Created},
        {"console.txt", Outcome::Created, Outcome::Created},
        // Windows would store these under another name.
        {"report.", Outcome::Created, Outcome::Refused},
        {"report ", Outcome::Created, Outcome::Refused},
        // Characters Windows forbids in names.
        {"a<b.txt", Outcome::Created, Outcome::Refused},
        {"a>b.txt", Outcome::Created, Outcome::Refused},
        {"a|b.txt", Outcome::Created, Outcome::Refused},
        {"a?b.txt", Outcome::Created, Outcome::Refused},
        {"a*b.txt", Outcome::Created, Outcome::Refused},
        {"a\"b.txt", Outcome::Created, Outcome::Refused},
        {"a:b.txt", Outcome::Created, Outcome::Refused},
    };
    for (const auto& c : cases) {
        const Outcome expected = kWindows ? c.windows : c.posix;
        const fs::path path = folder_ / path_from_utf8(c.name);
        // The result has three forms: an error, success holding a new file, and success holding
        // nothing because the name is taken. That is why the outer and the inner value are tested
        // separately.
        auto created = create_new_file(path);
        if (expected == Outcome::Refused) {
            ASSERT_FALSE(created) << c.name;
            EXPECT_FALSE(created.error().empty()) << c.name;
            EXPECT_TRUE(fs::is_empty(folder_)) << c.name << ": nothing is left under another name";
            continue;
        }
        ASSERT_TRUE(created) << c.name << ": " << created.error();
        ASSERT_TRUE(*created) << c.name;
        EXPECT_TRUE(write_to_file((*created)->descriptor, "content"));
        EXPECT_TRUE(close_file((*created)->descriptor));
        // The folder holds exactly that name, with what was written.
        std::vector<std::string> names;
        // Listing the folder shows the name as stored. Opening the file by the same name again
        // would not reveal that the system had altered it.
        for (const auto& entry : fs::directory_iterator(folder_))
            names.push_back(utf8_from_path(entry.path().filename()));
        EXPECT_EQ(names, std::vector<std::string>{c.name});
        EXPECT_EQ(read_all(path), "content") << c.name;

        auto again = create_new_file(path);
        ASSERT_TRUE(again) << c.name << ": " << again.error();
        EXPECT_FALSE(*again) << c.name << ": the name is taken now";
        // The next row expects to find the folder empty.
        fs::remove(path);
    }
}

TEST_F(PlatformFiles, EveryKindOfEntryTakesTheName) {
    std::ofstream(folder_ / "file") << "kept";
    fs::create_directory(folder_ / "folder");
    // The link's target does not exist. A check that follows links would call the name free, and
    // creating through the link would make the file "nowhere".
    const bool linked = test::make_symlink(folder_ / "nowhere", folder_ / "dangling");
    for (const char* name : {"file", "folder", "dangling"}) {
        if (std::string_view(name) == "dangling" && !linked) continue;
        EXPECT_TRUE(path_taken(folder_ / name)) << name;
        auto created = create_new_file(folder_ / name);
        ASSERT_TRUE(created) << name << ": " << created.error();
        EXPECT_FALSE(*created) << name;
        if (*created) (void)close_file((*created)->descriptor);
    }
    EXPECT_EQ(read_all(folder_ / "file"), "kept");
    EXPECT_FALSE(fs::exists(folder_ / "nowhere")) << "a link is never written through";
    EXPECT_FALSE(path_taken(folder_ / "free"));
    EXPECT_FALSE(path_taken(folder_ / "no" / "such"));
    // The length is given because the text would otherwise end at the NUL and name the file "a".
    EXPECT_FALSE(path_taken(folder_ / std::string("a\0b", 3)));
    // Skipping comes last, so the rows for the file and the folder have already been checked on
    // systems that make no link.
    if (!linked) GTEST_SKIP() << "this system made no link here; the link rows did not run";
}

TEST_F(PlatformFiles, CreationFailsWithTheSystemsText) {
    auto missing = create_new_file(folder_ / "no" / "such.txt");
    ASSERT_FALSE(missing);
    // The exact wording is pinned only outside Windows; there any text that is not empty will do.
    if (!kWindows) {
        EXPECT_EQ(missing.error(), "No such file or directory");
    }
    EXPECT_FALSE(missing.error().empty());
    // System calls end a name at the NUL, so without a check of its own this would create a file
    // called "a".
    EXPECT_EQ(create_new_file(folder_ / std::string("a\0b", 3)).error(), "file name contains a NUL character");
    EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(PlatformFiles, RemovalTakesOnlyTheFileThatWasCreated) {
    const fs::path path = folder_ / "claimed.bin";
    auto created = create_new_file(path);
    ASSERT_TRUE(created && *created);
    // Taken while the file is still open, so it belongs to the file that was created and not to
    // whatever holds the name later.
    const FileIdentity identity = (*created)->identity;
    ASSERT_TRUE(close_file((*created)->descriptor));

    // Another file takes the name while ours lives on elsewhere (so it cannot share our identity).
    fs::rename(path, folder_ / "moved.bin");
    std::ofstream(path) << "someone else's";
    // Finding a different file under the name counts as success; it is simply left alone.
    ASSERT_TRUE(remove_file_if_same(path, identity));
    EXPECT_EQ(read_all(path), "someone else's");

    fs::remove(path);
    fs::rename(folder_ / "moved.bin", path);
    // The identity stays with the file through both renames, so it is recognised and removed under
    // its first name.
    ASSERT_TRUE(remove_file_if_same(path, identity));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(remove_file_if_same(path, identity)) << "nothing there is no error";
}

TEST_F(PlatformFiles, FilesAreReplacedWhole) {
    const fs::path path = folder_ / "state.json";
    ASSERT_TRUE(replace_file(path, "first"));
    ASSERT_TRUE(replace_file(path, "second, longer"));
    EXPECT_EQ(read_all(path), "second, longer");
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(folder_)) left.push_back(entry.path());
    // The listing must hold the target alone, because a replacement goes through a temporary file
    // in the same folder.
    EXPECT_EQ(left, std::vector<fs::path>{path}) << "no temporary file stays behind";
    auto missing_folder = replace_file(folder_ / "no" / "state.json", "x");
    // A missing folder is reported, not created.
    ASSERT_FALSE(missing_folder);
    EXPECT_TRUE(missing_folder.error().starts_with("could not create ")) << missing_folder.error();
}

#ifndef _WIN32
// Keeps only the bits for group and others, so none means private to the owner. symlink_status
// looks at the entry itself and does not follow a link.
fs::perms others_bits(const fs::path& path) {
    return fs::symlink_status(path).permissions() & (fs::perms::group_all | fs::perms::others_all);
}

TEST_F(PlatformFiles, KeptFilesAndPrivateFoldersAreTheirOwnersAloneAndDocumentsFollowTheUmask) {
    // A fixed umask makes the expected bits independent of the environment. It applies to the
    // whole process, so the old one is put back once the files exist.
    const mode_t umask_before = ::umask(022);
    ASSERT_TRUE(replace_file(folder_ / "kept.json", "{}"));
    auto document = create_new_file(folder_ / "document.txt");
    ASSERT_TRUE(document && *document);
    ASSERT_TRUE(close_file((*document)->descriptor));
    ASSERT_TRUE(create_private_folder(folder_ / "made" / "inside"));
    ::umask(umask_before);
    EXPECT_EQ(others_bits(folder_ / "kept.json"), fs::perms::none);
    // With umask 022 a document asked for as 0666 becomes 0644, readable by group and others. The
    // kept file was made under the same umask and must still be closed to them.
    EXPECT_EQ(others_bits(folder_ / "document.txt"), fs::perms::group_read | fs::perms::others_read);
    // The parent folder was made on the way and must be as private as the one asked for.
    EXPECT_EQ(others_bits(folder_ / "made"), fs::perms::none);
    EXPECT_EQ(others_bits(folder_ / "made" / "inside"), fs::perms::none);
    EXPECT_TRUE(create_private_folder(folder_ / "made")) << "a folder already there is no error";
    std::ofstream(folder_ / "plain") << "x";
    // A plain file stands where a parent folder is needed.
    EXPECT_FALSE(create_private_folder(folder_ / "plain" / "below"));
}

TEST_F(PlatformFiles, MakingAFolderPrivateClosesAllInsideButWhatLinksPointTo) {
    const fs::path kept = folder_ / "kept", outside = folder_ / "outside";
    fs::create_directories(kept / "deeper");
    fs::create_directories(outside);
    std::ofstream(kept / "deeper" / "cookies.sqlite") << "x";
    std::ofstream(outside / "users.txt") << "x";
    // Opened up on purpose first: under a strict umask these could already be private, and the
    // checks after make_private would prove nothing.
    for (const auto& path : {kept, kept / "deeper", kept / "deeper" / "cookies.sqlite", outside / "users.txt"}) {
        fs::permissions(path,
                        fs::perms::group_read | fs::perms::others_read | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::add);
    }
    // Changing permissions through a link changes its target, so a walk that did not leave links
    // out would close the files outside as well.
    fs::create_symlink(outside / "users.txt", kept / "link-to-file");
    fs::create_directory_symlink(outside, kept / "link-to-folder");

    ASSERT_TRUE(make_private(kept));
    for (const auto& path : {kept, kept / "deeper", kept / "deeper" / "cookies.sqlite"}) {
        EXPECT_EQ(others_bits(path), fs::perms::none) << path;
        // Closing to others must not lock out the owner.
        EXPECT_NE(fs::status(path).permissions() & fs::perms::owner_read, fs::perms::none) << path;
    }
    EXPECT_NE(others_bits(outside / "users.txt"), fs::perms::none) << "a link's target is not the folder's";
    EXPECT_NE(others_bits(outside), fs::perms::none);
    EXPECT_TRUE(make_private(folder_ / "missing")) << "nothing there is no error";
    EXPECT_FALSE(make_private(kept / "deeper" / "cookies.sqlite")) << "a file is not a folder";
}

TEST_F(PlatformFiles, AWriterKilledInTheMiddleOfReplacingLeavesTheOldFileWhole) {
    const fs::path path = folder_ / "state.json";
    // 4 MiB of one letter and 3 MiB of another: a cut or mixed file equals neither, and writing
    // that much takes long enough for a kill to land in the middle.
    const std::string first(4 << 20, 'a'), second(3 << 20, 'b');
    ASSERT_TRUE(replace_file(path, first));
    int interrupted = 0;
    for (int round = 0; round < 20; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child never leaves this loop, so it cannot go on into the rest of the test run;
            // only the kill ends it.
            for (;;) {
                (void)replace_file(path, second);
                (void)replace_file(path, first);
            }
        }
        // Spreads the kills over 2 to just under 42 milliseconds, so they land at different points
        // of the replacement: round 0 waits 2000 microseconds, round 1 waits 9919.
        usleep(static_cast<useconds_t>(2000 + (round * 7919) % 40000));
        kill(child, SIGKILL);
        // Waits until the child is really gone, so that nothing is still writing when the file is
        // read, and leaves no zombie behind.
        waitpid(child, nullptr, 0);
        std::string content = read_all(path);
        ASSERT_TRUE(content == first || content == second) << "round " << round << ": " << content.size() << " bytes";
        // A writer killed midway leaves its temporary file: counted, and cleared for the next round.
        for (const auto& entry : fs::directory_iterator(folder_)) {
            if (entry.path() != path) {
                ++interrupted;
                fs::remove(entry.path());
            }
        }
    }
    // If all kills fell between two replacements, the checks above would pass without having
    // tested anything.
    EXPECT_GT(interrupted, 0) << "no kill came in the middle of a replacement";
}
#endif

TEST(PlatformPaths, Utf8TextAndPathsConvertBothWays) {
    // The literal is split after \xbc because the b and e of "ber" are hex digits and would be
    // read as part of the escape. The last character takes four bytes in UTF-8 and two units in
    // UTF-16, so surrogate pairs are covered too.
    const char* text =
        "Downloads/\xc3\xbc"
        "ber/\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x93\x84.txt";
    const fs::path path = path_from_utf8(text);
    EXPECT_EQ(path, fs::path(u"Downloads/über/日本 📄.txt"));
    EXPECT_EQ(utf8_from_path(path), text);
    // Taking the path apart must not damage the characters beyond ASCII.
    EXPECT_EQ(utf8_from_path(path.filename()), "\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x93\x84.txt");
    EXPECT_TRUE(path_from_utf8("").empty());
    // Not UTF-8: a path keeps the bytes where paths are bytes; Windows stores U+FFFD instead.
    EXPECT_EQ(utf8_from_path(path_from_utf8("a\xff")), kWindows ? "a\xef\xbf\xbd" : "a\xff");
}

TEST(PlatformPaths, TheProgramFindsItsOwnFile) {
    auto program = executable_path();
    ASSERT_TRUE(program) << program.error();
    EXPECT_TRUE(program->is_absolute());
    // This is the file name of the test program itself, so renaming the program means changing it
    // here.
    EXPECT_EQ(program->filename(), kWindows ? "tarn-unit-tests.exe" : "tarn-unit-tests");
    EXPECT_TRUE(fs::is_regular_file(*program));
}

TEST(PlatformPaths, HomeAndDownloadsAreAbsoluteFolders) {
    auto home = platform::home_folder();
    ASSERT_TRUE(home) << home.error();
    EXPECT_TRUE(home->is_absolute()) << *home;
    EXPECT_TRUE(fs::is_directory(*home)) << *home;
    auto downloads = platform::downloads_folder();
    ASSERT_TRUE(downloads) << downloads.error();
    EXPECT_TRUE(downloads->is_absolute()) << *downloads;
    // Only the name and an absolute path are required; unlike home, the folder is not checked for
    // existence.
    EXPECT_EQ(downloads->filename(), "Downloads");
    if (kWindows) {
        // Known folders: a drive and a root, never a path of the POSIX host.
        EXPECT_FALSE(home->root_name().empty()) << *home;
    } else if (const char* variable = std::getenv("HOME"); variable && *variable) {
        EXPECT_EQ(*home, fs::path(variable));
        EXPECT_EQ(*downloads, fs::path(variable) / "Downloads");
    }
}

// Run with TARN_EXPECT_LANGUAGE=zh_TW and the language set to Chinese (Taiwan) in the process's
// environment (a ctest entry of its own does so).
TEST(UserLanguage, FollowsTheUsersSetting) {
    const char* expected = std::getenv("TARN_EXPECT_LANGUAGE");
    // The setting is read from the process's environment, so an ordinary run has no fixed answer
    // to compare with.
    if (!expected) GTEST_SKIP() << "needs the environment its own ctest entry gives it";
    // The answers below are written for this one language, so another value means the test was
    // started wrongly.
    ASSERT_EQ(std::string_view(expected), "zh_TW");
    // Windows names the language with a hyphen and no encoding; elsewhere the locale name carries
    // its encoding.
    EXPECT_EQ(user_interface_locale(), kWindows ? "zh-TW" : "zh_TW.UTF-8");
}

}  // namespace
}  // namespace veld
