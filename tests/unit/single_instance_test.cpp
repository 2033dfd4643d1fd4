// The single-instance socket's credential check, against real sockets and, when the test may
// switch users, a real process of another user.
#include "gtk/single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace veld::gtk {
namespace {

// Checks peer_is_this_user on a socketpair held by this process, on a pipe, and on connections
// accepted from a listening socket. connect_to is the client side of that last part: the forked
// child calls it after changing its user, then the test calls it as itself. Without root the test
// ends as skipped once the first two checks are done.
int connect_to(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

TEST(SingleInstancePeer, OnlyThisUsersConnectionsPass) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_TRUE(peer_is_this_user(pair[0]));
    close(pair[0]);
    close(pair[1]);

    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    EXPECT_FALSE(peer_is_this_user(pipe_ends[0])) << "not a socket: no credentials to trust";
    close(pipe_ends[0]);
    close(pipe_ends[1]);

    if (geteuid() != 0) GTEST_SKIP() << "another user's process needs root to start";
    char folder_template[] = "/tmp/veld-peer-XXXXXX";
    ASSERT_NE(mkdtemp(folder_template), nullptr);
    std::string folder = folder_template;
    // mkdtemp makes the folder with mode 0700, which the child's new user could not pass through
    // to reach the socket.
    chmod(folder.c_str(), 0755);
    std::string path = folder + "/instance.sock";
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    chmod(path.c_str(), 0777);

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group changes first, because once setuid has given up root, setgid would be refused.
        // The exit codes tell a failed switch (2) from a failed connection (3).
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        int fd = connect_to(path);
        if (fd < 0) _exit(3);
        char byte;
        (void)read(fd, &byte, 1);  // until the test closes its end
        _exit(0);
    }
    int from_other = accept(listener, nullptr, nullptr);
    ASSERT_GE(from_other, 0);
    EXPECT_FALSE(peer_is_this_user(from_other));
    // This close ends the child's read, so it has to come before waitpid; the other way round both
    // processes would wait for each other.
    close(from_other);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // One thread can connect before it accepts, since the listen queue holds the connection.
    int mine = connect_to(path);
    ASSERT_GE(mine, 0);
    int from_self = accept(listener, nullptr, nullptr);
    EXPECT_TRUE(peer_is_this_user(from_self));
    close(from_self);
    close(mine);
    close(listener);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace veld::gtk
