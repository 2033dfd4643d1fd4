/*
 * Reads files, replaces them by way of a temporary file and a rename, and runs other programs
 * while capturing their output. A write goes through two steps, staging and putting in place,
 * which a caller may also take separately to learn the file's identity in between; a staged file
 * must end up either renamed or discarded. Running a program spawns it with both output streams on
 * pipes, drains them together and then waits for its exit.
 */
#include "packaging/files.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace tarn::packaging {

namespace fs = std::filesystem;

namespace {

FileIdentity identity_of(const struct stat& info) {
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                        static_cast<std::uint64_t>(info.st_size),
                        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

}  // namespace

veld::Result<std::string> read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return veld::error("cannot read " + path.string() + ": " + std::strerror(errno));
    std::stringstream content;
    content << file.rdbuf();
    // An empty file sets a failure flag on `content` only, not on `file`, so it is read as an
    // empty string and not as an error.
    if (file.bad()) return veld::error("cannot read " + path.string());
    return content.str();
}

std::optional<FileIdentity> regular_file_identity(const fs::path& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return identity_of(info);
}

veld::Result<StagedFile> stage_file(const fs::path& path, std::string_view content, unsigned mode) {
    // The temporary file shares the target's folder because rename cannot cross file systems.
    // mkstemp fills in the six X's, so b.txt is staged under a name like .b.txt.k3Qz9A.
    std::string temporary = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return veld::error("cannot write in " + path.parent_path().string() + ": " + std::strerror(errno));
    auto give_up = [&](const std::string& what) {
        // Copied first, since close and unlink may overwrite errno. This helper closes the
        // descriptor, so it serves only while that is still open; the failed close below cleans up
        // by itself.
        const std::string reason = std::strerror(errno);
        close(fd);
        unlink(temporary.c_str());
        return veld::error("cannot " + what + " " + path.string() + ": " + reason);
    };
    std::size_t written = 0;
    while (written < content.size()) {
        // A write may take only part of the data, so the loop continues from what was accepted.
        const ssize_t n = write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return give_up("write");
        written += static_cast<std::size_t>(n);
    }
    // mkstemp creates the file for its owner only; fchmod sets the exact mode, unaffected by the
    // umask.
    if (fchmod(fd, mode) != 0) return give_up("set the mode of");
    // Forces the content to disk before any rename, so a crash does not leave the final name on a
    // file with missing data.
    if (fsync(fd) != 0) return give_up("write");
    struct stat info {};
    // Taken after the last write, when size and modification time are final.
    if (fstat(fd, &info) != 0) return give_up("write");
    if (close(fd) != 0) {
        unlink(temporary.c_str());
        return veld::error("cannot write " + path.string() + ": " + std::strerror(errno));
    }
    return StagedFile{temporary, path, identity_of(info)};
}

veld::Result<void> put_in_place(const StagedFile& staged) {
    if (rename(staged.temporary.c_str(), staged.path.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        discard_staged(staged);
        return veld::error("cannot write " + staged.path.string() + ": " + reason);
    }
    return {};
}

void discard_staged(const StagedFile& staged) { unlink(staged.temporary.c_str()); }

veld::Result<void> write_file_atomically(const fs::path& path, std::string_view content, unsigned mode) {
    auto staged = stage_file(path, content, mode);
    if (!staged) return veld::error(staged.error());
    return put_in_place(*staged);
}

std::optional<fs::path> find_in_path(std::string_view name) {
    const char* search = std::getenv("PATH");
    std::string_view folders = search ? search : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const auto end = folders.find(':');
        const std::string_view folder = folders.substr(0, end);
        // An empty entry, which a shell would take as the current folder, is passed over.
        if (!folder.empty()) {
            fs::path candidate = fs::path(folder) / name;
            // Execute permission on a folder means it can be searched, so folders must be ruled
            // out separately.
            if (access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) return candidate;
        }
        if (end == std::string_view::npos) return std::nullopt;
        folders.remove_prefix(end + 1);
    }
}

veld::Result<ProgramOutput> run_program(const std::vector<std::string>& argv) {
    if (argv.empty()) return veld::error("no program to run");
    int out_pipe[2], err_pipe[2];
    // The child keeps just the copies made on descriptors 1 and 2, because dup2 clears the
    // close-on-exec flag; the original pipe ends close when the program starts.
    if (pipe2(out_pipe, O_CLOEXEC) != 0)
        return veld::error(std::string("cannot run ") + argv[0] + ": " + std::strerror(errno));
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return veld::error(std::string("cannot run ") + argv[0] + ": " + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    std::vector<char*> args;
    // These pointers borrow the strings in argv, which outlive the spawn call.
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end, its reads would never see end of file and the loop below
    // would not finish.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (spawned != 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        // posix_spawnp returns the error number itself, so errno is not consulted.
        return veld::error("cannot run " + argv[0] + ": " + std::strerror(spawned));
    }
    ProgramOutput output;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* into[2] = {&output.out, &output.err};
    int open_streams = 2;
    while (open_streams > 0) {
        // Both pipes are watched at once: reading one to its end first could leave the child
        // blocked on the other once that pipe is full.
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up can arrive without readable data; the read then returns 0 and the stream
            // is closed.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[8192];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll ignores negative descriptors, so a finished stream drops out while the
                // indexes still match `into`.
                fds[i].fd = -1;
                --open_streams;
            }
        }
    }
    // Streams are still open here only when poll itself failed.
    for (auto& fd : fds) {
        if (fd.fd >= 0) close(fd.fd);
    }
    int status = 0;
    // Collects the child so no zombie remains, retrying when a signal interrupts the wait.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit with 3 gives 3; a kill by signal 9 gives 137.
    output.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return output;
}

}  // namespace tarn::packaging
