/*
 * Drives a password prompt the way a person at a keyboard would, with the prompt in a forked child
 * on a pseudo-terminal and the test as its typist. The parent collects what the terminal shows
 * through the master side, while the child's own findings come back through a separate pipe and
 * its end through the wait status. Keys are sent only after the prompt is visible and echo is off,
 * since earlier typing would be echoed. The tests vary the typed bytes and the child's signal
 * handlers, then compare the report, the screen text and the way the child ended.
 */
#include "pal/system/password_prompt.h"

#include "pal/diagnostics/exception.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Serves three ends: the child shows it, the parent waits for it before typing, and the expected
// screen text is built from it.
const std::string prompt = "Password for alice@host: ";

// At most one of exitCode and signal is set. After a forced kill both keep their defaults, so a
// test checks finished first.
struct Outcome {
    bool finished = false;    // false when the child had to be killed
    int exitCode = -1;        // when it exited
    int signal = 0;           // when a signal ended it
    std::string terminal;     // everything the child's terminal showed
    std::string report;       // what the child reported
};

// Asking the master side yields the settings of the terminal the child uses. A failed query counts
// as echo still on, which keeps the parent from typing.
bool EchoIsOff(int master)
{
    termios settings{};
    return ::tcgetattr(master, &settings) == 0 && (settings.c_lflag & ECHO) == 0;
}

// A single write may take only part of the bytes, so it goes on from where the last one stopped.
// On an error it gives up silently.
void WriteAll(int descriptor, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (written <= 0)
            return;
        done += static_cast<std::size_t>(written);
    }
}

// Runs `child` in a process whose controlling terminal is a fresh
// pseudo-terminal. Once the child has shown the prompt and echo is off, each
// piece of `input` is typed in turn. The child's returned text comes back as
// the report. Bounded in time: a child that hangs is killed.
Outcome RunOnTerminal(const std::function<std::string()>& child, const std::vector<std::string>& input)
{
    // Created before the fork so that both processes hold its ends.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        ::close(pipeFds[0]);
        const std::string report = child();
        // The report bypasses the terminal, so it cannot mix with the screen text. The parent
        // reads it only after the child has ended, so it has to fit in the pipe's buffer.
        WriteAll(pipeFds[1], report);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    Outcome outcome;
    if (pid < 0)
        return outcome;

    const auto deadline = Clock::now() + std::chrono::seconds(10);
    std::size_t typed = 0;
    bool slaveOpen = true;
    int status = 0;
    while (Clock::now() < deadline) {
        pollfd readable{master, POLLIN, 0};
        // The wait of 20 ms paces the loop. Once the child's side is closed, poll would return at
        // once, so a sleep takes over the pacing.
        if (slaveOpen && ::poll(&readable, 1, 20) > 0) {
            char buffer[1024];
            // On Linux this read fails once the last descriptor of the child's side is closed, so
            // a result of zero or less means the terminal is gone, not that the test failed.
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got > 0)
                outcome.terminal.append(buffer, static_cast<std::size_t>(got));
            else
                slaveOpen = false;
        } else if (!slaveOpen) {
            ::usleep(20000);
        }
        // Both conditions are needed: one test switches echo off before the prompt appears, so
        // echo alone would let typing start too early. The pause after each piece gives the child
        // time to act on it before the next.
        if (typed < input.size() && outcome.terminal.find(prompt) != std::string::npos && EchoIsOff(master)) {
            WriteAll(master, input[typed++]);
            ::usleep(50000);
        }
        // Polled without blocking, because the terminal has to be drained and typed on while the
        // child runs.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            outcome.finished = true;
            break;
        }
    }
    // The child is reaped after the kill as well, so that no zombie remains. Its status is not
    // decoded, as it would only show the kill.
    if (!outcome.finished) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    } else {
        if (WIFEXITED(status))
            outcome.exitCode = WEXITSTATUS(status);
        if (WIFSIGNALED(status))
            outcome.signal = WTERMSIG(status);
    }
    char buffer[1024];
    ssize_t got = 0;
    pollfd rest{master, POLLIN, 0};
    // The child may have written its last output just before it ended, so the rest is fetched
    // until the terminal stays quiet for 50 ms or closes.
    while (slaveOpen && ::poll(&rest, 1, 50) > 0 && (got = ::read(master, buffer, sizeof buffer)) > 0)
        outcome.terminal.append(buffer, static_cast<std::size_t>(got));
    // Ends at end of file, which is reached because the parent has closed its own write end and
    // the child is gone.
    while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        outcome.report.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeFds[0]);
    ::close(master);
    return outcome;
}

// Asks from the child's side. A failed query gives false here, so "echo" in a report means that
// the terminal confirmed it.
bool TerminalEchoes()
{
    termios settings{};
    return ::tcgetattr(STDIN_FILENO, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
}

// The child's side: one prompt, then the result, the password and whether
// echo is on again, as "result|password|echo".
std::string PromptOnce()
{
    // Starts with a value so that the report shows whether a failed prompt clears it.
    std::string password = "stale";
    const bool result = Pal::Console::ReadPassword(prompt, &password);
    return std::string(result ? "true" : "false") + "|" + password + "|" + (TerminalEchoes() ? "echo" : "quiet");
}

TEST(ReadPassword, ReadsALineWithoutEchoingIt)
{
    const Outcome outcome = RunOnTerminal(PromptOnce, {"s3cr3t pass\n"});
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.report, "true|s3cr3t pass|echo");
    // The terminal turns the newline into a carriage return and a line feed on output.
    EXPECT_EQ(outcome.terminal, prompt + "\r\n") << "only the prompt and the closing newline appear";
}

TEST(ReadPassword, YieldsNothingWithoutAWholeNonEmptyLine)
{
    struct Case {
        const char* name;
        std::string typed;
    };
    // Byte 0x04 is Ctrl-D, which the terminal turns into end of input. Lines that are too long are
    // refused whole, not shortened: 512 bytes fail, while the 511 bytes tried below the loop pass.
    const Case cases[] = {
        {"empty line", "\n"},
        {"end of input", "\x04"},
        {"line of 600 bytes", std::string(600, 'x') + "\n"},
        {"line of 512 bytes", std::string(512, 'y') + "\n"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = RunOnTerminal(PromptOnce, {c.typed});
        ASSERT_TRUE(outcome.finished) << c.name;
        EXPECT_EQ(outcome.report, "false||echo") << c.name;
    }
    const Outcome longest = RunOnTerminal(PromptOnce, {std::string(511, 'z') + "\n"});
    EXPECT_EQ(longest.report, "true|" + std::string(511, 'z') + "|echo");
}

TEST(ReadPassword, LeavesATerminalWithEchoOffAsItWas)
{
    // The child switches echo off before it prompts, so restoring means leaving it off. In the
    // report the first "quiet" is the password, the second the state of the echo.
    const Outcome outcome = RunOnTerminal(
        [] {
            termios settings{};
            ::tcgetattr(STDIN_FILENO, &settings);
            settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            ::tcsetattr(STDIN_FILENO, TCSANOW, &settings);
            return PromptOnce();
        },
        {"quiet\n"});
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.report, "true|quiet|quiet");
}

TEST(ReadPassword, PassesAnInterruptOnToTheHandlerAfterRestoringTheTerminal)
{
    // Static, because a signal handler cannot capture, and of the type a handler may write to. It
    // stays at -1 if the handler never runs.
    static volatile sig_atomic_t echoAtInterrupt = -1;
    // Byte 0x03 is Ctrl-C, which the terminal turns into SIGINT for the child. The handler notes
    // the echo at the moment it runs, so the report tells whether the terminal was restored before
    // the signal was passed on.
    const Outcome outcome = RunOnTerminal(
        [] {
            std::signal(SIGINT, [](int) { echoAtInterrupt = TerminalEchoes() ? 1 : 0; });
            std::string report = PromptOnce();
            return report + "|" + (echoAtInterrupt == 1 ? "handled with echo" : "not handled with echo");
        },
        {"\x03"});
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.report, "false||echo|handled with echo");
}

TEST(ReadPassword, AnInterruptEndsTheProcessByDefault)
{
    const Outcome outcome = RunOnTerminal(
        [] {
            // Set explicitly, because a child inherits an ignored signal from the process that
            // started the tests.
            std::signal(SIGINT, SIG_DFL);
            return PromptOnce();
        },
        {"\x03"});
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.signal, SIGINT);
    // The signal ends the child inside the prompt, before anything reaches the pipe.
    EXPECT_EQ(outcome.report, "");
}

TEST(ReadPassword, DoesNotHangWhenInterruptsAreIgnored)
{
    const Outcome outcome = RunOnTerminal(
        [] {
            std::signal(SIGINT, SIG_IGN);
            std::string report = PromptOnce();
            // Passing no new action only reads the current one, which shows whether the prompt put
            // the caller's setting back.
            struct sigaction now {};
            ::sigaction(SIGINT, nullptr, &now);
            return report + "|" + (now.sa_handler == SIG_IGN ? "still ignored" : "changed");
        },
        {"\x03"});
    ASSERT_TRUE(outcome.finished) << "the prompt hung";
    EXPECT_EQ(outcome.report, "false||echo|still ignored");
}

TEST(ReadPassword, HoldsASuspendBackUntilTheTerminalIsRestored)
{
    static volatile sig_atomic_t echoAtSuspend = -1;
    const Outcome outcome = RunOnTerminal(
        [] {
            // Byte 0x1A is Ctrl-Z. With a handler in place the child notes the signal and runs on,
            // where the default action would stop it and leave the parent waiting until its
            // deadline.
            std::signal(SIGTSTP, [](int) { echoAtSuspend = TerminalEchoes() ? 1 : 0; });
            std::string report = PromptOnce();
            return report + "|" + (echoAtSuspend == 1 ? "suspended with echo" : "not suspended with echo");
        },
        {"\x1a", "after\n"});
    ASSERT_TRUE(outcome.finished);
    // The prompt still reads the line typed after Ctrl-Z, and the handler finds echo on, so the
    // signal was held until the reading was over.
    EXPECT_EQ(outcome.report, "true|after|echo|suspended with echo");
}

TEST(ReadPassword, FailsWithoutAControllingTerminal)
{
    // A new session has no controlling terminal, so the prompt has nothing to read from. Exit code
    // 1 means that nothing was thrown.
    EXPECT_EXIT(
        {
            ::setsid();
            std::string password = "stale";
            int code = 1;
            try {
                Pal::Console::ReadPassword(prompt, &password);
            } catch (const Pal::RuntimeException& e) {
                // The password must be cleared even though the call throws. Code 2 tells a wrong
                // message or a leftover password from a missing exception.
                code = std::strcmp(e.what(), "Unable to open TTY input.") == 0 && password.empty() ? 0 : 2;
            }
            std::_Exit(code);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
