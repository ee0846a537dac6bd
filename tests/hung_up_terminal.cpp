// SPDX-FileCopyrightText: 2026 The makeIncrementor authors
// SPDX-License-Identifier: MIT

// Runs a command with its standard output on a terminal that has hung up, as
// when the terminal window a program writes to has been closed: the slave
// side of a pseudo-terminal whose master side is already closed. The command
// sees a terminal, so its C library buffers the stream by line, and every
// write to it fails with EIO.
//
// usage: hung_up_terminal COMMAND [ARGUMENT...]

#include <cstdio>
#include <fcntl.h>
#include <span>
#include <stdlib.h> // NOLINT(modernize-deprecated-headers): POSIX declares posix_openpt here
#include <unistd.h>

int main(int argc, char** argv)
{
    const std::span arguments(argv, static_cast<std::size_t>(argc));
    if (arguments.size() < 2) {
        std::fputs("usage: hung_up_terminal COMMAND [ARGUMENT...]\n", stderr);
        return 2;
    }

    // O_NOCTTY keeps the terminal from becoming the command's controlling
    // terminal, so its hang-up sends no SIGHUP: only the writes fail.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("hung_up_terminal: pseudo-terminal");
        return 2;
    }
    const char* const slaveName = ptsname(master);
    const int slave = slaveName == nullptr ? -1 : open(slaveName, O_WRONLY | O_NOCTTY);
    if (slave < 0) {
        std::perror("hung_up_terminal: terminal");
        return 2;
    }
    close(master);
    if (dup2(slave, STDOUT_FILENO) < 0) {
        std::perror("hung_up_terminal: standard output");
        return 2;
    }
    close(slave);

    const std::span command = arguments.subspan(1);
    execvp(command.front(), command.data());
    std::perror("hung_up_terminal: command");
    return 2;
}
