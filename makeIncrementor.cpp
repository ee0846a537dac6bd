// SPDX-FileCopyrightText: 2026 The makeIncrementor authors
// SPDX-License-Identifier: MIT

// makeIncrementor: an incrementor factory that hands out a plain function
// pointer. The pointer captures nothing; every incrementor is the same
// function, which reads the one stored increment when it is called. So the
// latest factory call governs every incrementor handed out before it, and the
// program prints 13, 15 and then 15 again, not 13.

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <cstdlib>    // _doserrno
#include <winerror.h> // ERROR_NO_DATA
#endif

using Incrementor = int (*)(int);

int inc;

int f(int x)
{
    // Wraps modulo 2^32 like the machine's add, where a signed int overflow
    // would be undefined behaviour.
    return static_cast<int>(static_cast<unsigned>(x) + static_cast<unsigned>(inc));
}

Incrementor makeIncrementor(int increment)
{
    inc = increment;
    return &f;
}

namespace {

// The error number that says why standard output could not be written: errno,
// or on Windows what errno stands for. A helper of main's alone, unlike the
// functions that the program is about.
int errnoOfWriteError()
{
#ifdef _WIN32
    // A write to a pipe whose reader has gone fails on Windows with
    // ERROR_NO_DATA, or ERROR_PIPE_NOT_CONNECTED when no process is left at
    // the other end (as under Wine for a Unix pipe), and the C runtime
    // reports either as EINVAL. It keeps the system's own code in _doserrno:
    // say what happened.
    if (errno == EINVAL && (_doserrno == ERROR_NO_DATA || _doserrno == ERROR_PIPE_NOT_CONNECTED)) {
        return EPIPE;
    }
#endif
    return errno;
}

} // namespace

int main()
{
    Incrementor incBy3;
    Incrementor incBy5;

    incBy3 = makeIncrementor(3);
    std::printf("%d\n", incBy3(10));
    incBy5 = makeIncrementor(5);
    std::printf("%d\n", incBy5(10));
    std::printf("%d\n", incBy3(10));

    // Output lost to a full disk or a closed stream must not pass as success.
    // Nor may output that the system takes and then fails to store, which a
    // network or FUSE file system may report only when the file is closed:
    // so close standard output here, once everything is written, rather than
    // leave it to the exit, which cannot say. A stream already found broken
    // is not closed here, so that its first error is the one reported.
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): stdout is the C library's
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0 || std::fclose(stdout) != 0) {
        std::fprintf(stderr, "makeIncrementor: write error: %s\n",
                     std::strerror(errnoOfWriteError()));
        return 1;
    }
    return 0;
}
