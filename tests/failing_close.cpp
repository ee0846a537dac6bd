// SPDX-FileCopyrightText: 2026 The makeIncrementor authors
// SPDX-License-Identifier: MIT

// Runs a command whose close of its standard output fails with the error
// named, while every other system call, each write included, goes through:
// as when a network or FUSE file system takes the data and then reports at
// the close that it could not store it. A seccomp filter, which the command
// inherits, makes the close fail.
//
// usage: failing_close ERROR COMMAND [ARGUMENT...]
//   ERROR  EIO or ENOSPC
// Where the system refuses the filter, as the emulator qemu-user does, it
// says so and exits 77.

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#if __has_include(<linux/seccomp.h>)
#include <linux/audit.h>
#include <linux/bpf_common.h>
#include <linux/filter.h>
#include <linux/prctl.h>
#include <linux/seccomp.h>
#else
// The kernel's interface for seccomp filters, as <linux/audit.h>,
// <linux/filter.h> and <linux/seccomp.h> define it, for a C library whose
// headers come without the kernel's (as musl's do in Debian).
struct sock_filter {
    std::uint16_t code;
    std::uint8_t jt;
    std::uint8_t jf;
    std::uint32_t k;
};
struct sock_fprog {
    unsigned short len;
    sock_filter* filter;
};
struct seccomp_data {
    int nr;
    std::uint32_t arch;
    std::uint64_t instruction_pointer;
    std::uint64_t args[6];
};
constexpr std::uint16_t BPF_LD = 0x00, BPF_W = 0x00, BPF_ABS = 0x20, BPF_JMP = 0x05, BPF_JEQ = 0x10,
                        BPF_K = 0x00, BPF_RET = 0x06;
constexpr unsigned SECCOMP_MODE_FILTER = 2;
constexpr std::uint32_t SECCOMP_RET_ERRNO = 0x00050000, SECCOMP_RET_ALLOW = 0x7fff0000,
                        SECCOMP_RET_DATA = 0x0000ffff;
constexpr std::uint32_t AUDIT_ARCH_X86_64 = 0xc000003e, AUDIT_ARCH_I386 = 0x40000003,
                        AUDIT_ARCH_AARCH64 = 0xc00000b7, AUDIT_ARCH_ARM = 0x40000028;
#endif

namespace {

// The kernel's name for the system call convention of this build. A system
// call number means another call in another convention, so the filter checks
// the convention first; 0 where this helper does not know it.
#if defined(__x86_64__)
constexpr std::uint32_t auditArch = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
constexpr std::uint32_t auditArch = AUDIT_ARCH_I386;
#elif defined(__aarch64__) && defined(__AARCH64EL__)
constexpr std::uint32_t auditArch = AUDIT_ARCH_AARCH64;
#elif defined(__arm__) && defined(__ARMEL__)
constexpr std::uint32_t auditArch = AUDIT_ARCH_ARM;
#else
constexpr std::uint32_t auditArch = 0;
#endif

struct NamedError {
    std::string_view name;
    int number;
};
constexpr auto errors = std::to_array<NamedError>({
    {.name = "EIO", .number = EIO},
    {.name = "ENOSPC", .number = ENOSPC},
});

// The instructions of the filter: load a word of the system call's data,
// skip the next COUNT instructions unless the word is VALUE, or give the
// system call's fate.
sock_filter load(std::size_t offset)
{
    return {.code = BPF_LD | BPF_W | BPF_ABS,
            .jt = 0,
            .jf = 0,
            .k = static_cast<std::uint32_t>(offset)};
}
sock_filter skipUnless(std::uint32_t value, std::uint8_t count)
{
    return {.code = BPF_JMP | BPF_JEQ | BPF_K, .jt = 0, .jf = count, .k = value};
}
sock_filter give(std::uint32_t action)
{
    return {.code = BPF_RET | BPF_K, .jt = 0, .jf = 0, .k = action};
}

int usage()
{
    std::fputs("usage: failing_close EIO|ENOSPC COMMAND [ARGUMENT...]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    const std::span arguments(argv, static_cast<std::size_t>(argc));
    if (arguments.size() < 3) {
        return usage();
    }
    const auto* const error = std::ranges::find(errors, arguments[1], &NamedError::name);
    if (error == errors.end()) {
        return usage();
    }
    if (auditArch == 0) {
        std::fputs("failing_close: knows no system call convention for this machine\n", stderr);
        return 77;
    }

    // The file descriptor is an int: the low word of the 64-bit argument.
    const std::size_t fdWord =
        offsetof(seccomp_data, args) +
        (std::endian::native == std::endian::big ? sizeof(std::uint32_t) : 0);
    // Anything but a close of standard output skips to the last instruction,
    // which lets it through.
    std::array filter{
        load(offsetof(seccomp_data, arch)),
        skipUnless(auditArch, 5),
        load(offsetof(seccomp_data, nr)),
        skipUnless(SYS_close, 3),
        load(fdWord),
        skipUnless(STDOUT_FILENO, 1),
        give(SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error->number) & SECCOMP_RET_DATA)),
        give(SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{.len = static_cast<unsigned short>(filter.size()),
                             .filter = filter.data()};

    // Without privileges, a process may install a filter only once it has
    // given up gaining any through exec. EINVAL is the answer of a system
    // that has no seccomp filters, or of qemu-user, which keeps the system
    // calls of the program it emulates from being filtered.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1UL, 0UL, 0UL, 0UL) != 0 ||
        prctl(PR_SET_SECCOMP, static_cast<unsigned long>(SECCOMP_MODE_FILTER), &program) != 0) {
        const int reason = errno;
        std::fprintf(stderr, "failing_close: %s: %s\n",
                     reason == EINVAL ? "this system refuses seccomp filters, as qemu-user does"
                                      : "cannot install the seccomp filter",
                     std::strerror(reason));
        return reason == EINVAL ? 77 : 2;
    }

    const std::span command = arguments.subspan(2);
    execvp(command.front(), command.data());
    std::perror("failing_close: command");
    return 2;
}
