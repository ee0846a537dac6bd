// SPDX-FileCopyrightText: 2026 The makeIncrementor authors
// SPDX-License-Identifier: MIT

// Starts a Windows program with standard handles that no shell can give it,
// waits for it and exits with its exit code.
//
// usage: windows_launcher MODE PROGRAM [ARGUMENT...]
//   no-stdout    no standard output handle; standard input and standard error
//                are the launcher's own
//   no-handles   no standard handles at all
//   closed-pipe  standard output a pipe whose read end is closed before the
//                program starts; standard input and standard error are the
//                launcher's own
// PROGRAM is a path, not searched for. A failure of the launcher itself ends
// it with status 125 and a message on its standard error.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

constexpr int launcherFailed = 125;

[[noreturn]] void fail(const wchar_t* what)
{
    std::fwprintf(stderr, L"windows_launcher: %ls failed: error %lu\n", what, GetLastError());
    std::exit(launcherFailed);
}

// An inheritable copy of one of the launcher's standard handles, or NULL
// where the launcher has none.
HANDLE inheritable(DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
        fail(L"DuplicateHandle");
    }
    return copy;
}

// Appends one argument as the C runtime's command line parser reads it back:
// quoted when it is empty or holds a blank or a quote, with the backslashes
// before a quote, or before the closing quote, doubled.
void appendArgument(std::wstring& line, const std::wstring& argument)
{
    if (!line.empty()) {
        line += L' ';
    }
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            line.append(2 * backslashes + 1, L'\\');
        }
        else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3) {
        std::fwprintf(stderr, L"usage: windows_launcher no-stdout|no-handles|closed-pipe "
                              L"PROGRAM [ARGUMENT...]\n");
        return launcherFailed;
    }
    const std::wstring mode = argv[1];

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    if (mode == L"no-stdout") {
        startup.hStdInput = inheritable(STD_INPUT_HANDLE);
        startup.hStdError = inheritable(STD_ERROR_HANDLE);
    }
    else if (mode == L"closed-pipe") {
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        HANDLE pipeReader = nullptr;
        HANDLE pipeWriter = nullptr;
        if (!CreatePipe(&pipeReader, &pipeWriter, &inherited, 0)) {
            fail(L"CreatePipe");
        }
        CloseHandle(pipeReader);
        startup.hStdInput = inheritable(STD_INPUT_HANDLE);
        startup.hStdOutput = pipeWriter;
        startup.hStdError = inheritable(STD_ERROR_HANDLE);
    }
    else if (mode != L"no-handles") {
        std::fwprintf(stderr, L"windows_launcher: unknown mode '%ls'\n", mode.c_str());
        return launcherFailed;
    }

    std::wstring commandLine;
    for (int i = 2; i < argc; ++i) {
        appendArgument(commandLine, argv[i]);
    }
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(argv[2], commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
        fail(L"CreateProcess");
    }
    // The program has its own copies now; the pipe's write end must be the
    // program's alone.
    for (const HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
        if (handle != nullptr) {
            CloseHandle(handle);
        }
    }
    CloseHandle(process.hThread);

    DWORD status = 0;
    if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.hProcess, &status)) {
        fail(L"waiting for the program");
    }
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
