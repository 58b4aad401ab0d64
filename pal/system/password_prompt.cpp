#include "pal/system/password_prompt.h"

#include "pal/diagnostics/exception.h"
#include "pal/threading/annotated_mutex.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

namespace Pal::Console {

namespace {

constexpr std::size_t maximumLine = 512;

volatile std::sig_atomic_t interruptCaught = 0;

extern "C" void OnInterrupt(int)
{
    interruptCaught = 1;
}

// The saved settings and handlers are the process's: prompts take turns.
Pal::Threading::Mutex promptMutex;

void WriteText(int descriptor, const char* text, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(descriptor, text, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

bool IsIgnored(const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

} // namespace

bool ReadPassword(const std::string& prompt, std::string* password)
{
    ThrowIfNull(password, "password");
    password->clear();
    Pal::Threading::LockGuard lock(promptMutex);

    const int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) {
        auto message = MessageStream();
        message << "Unable to open TTY input.";
        ThrowRuntimeException(message);
    }
    if (!prompt.empty())
        WriteText(terminal, prompt.data(), prompt.size());

    // A suspend key waits until the terminal is restored.
    sigset_t stopSignal;
    sigset_t previousMask;
    sigemptyset(&stopSignal);
    sigaddset(&stopSignal, SIGTSTP);
    pthread_sigmask(SIG_BLOCK, &stopSignal, &previousMask);

    // No SA_RESTART: an interrupt must end the blocking read.
    struct sigaction onInterrupt {};
    struct sigaction previousInterrupt {};
    onInterrupt.sa_handler = OnInterrupt;
    sigemptyset(&onInterrupt.sa_mask);
    onInterrupt.sa_flags = 0;
    interruptCaught = 0;
    ::sigaction(SIGINT, &onInterrupt, &previousInterrupt);

    struct termios saved {};
    bool echoSwitchedOff = false;
    if (::tcgetattr(terminal, &saved) == 0 && (saved.c_lflag & ECHO) != 0) {
        struct termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
        echoSwitchedOff = ::tcsetattr(terminal, TCSANOW, &quiet) == 0;
    }

    char buffer[maximumLine + 1] = {};
    const ssize_t count = ::read(terminal, buffer, maximumLine);

    if (echoSwitchedOff)
        ::tcsetattr(terminal, TCSANOW, &saved);
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::sigaction(SIGINT, &previousInterrupt, nullptr);
    if (interruptCaught != 0) {
        // Hand the interrupt to the handling the process had before. Raised
        // with SIGINT unblocked it is delivered before raise returns; an
        // ignored or blocked SIGINT simply stays so, so this never waits.
        if (!IsIgnored(previousInterrupt))
            ::raise(SIGINT);
        interruptCaught = 0;
    }

    WriteText(terminal, "\n", 1);
    ::close(terminal);

    const void* newline = count > 0 ? std::memchr(buffer, '\n', static_cast<std::size_t>(count)) : nullptr;
    if (newline != nullptr) {
        const auto length = static_cast<std::size_t>(static_cast<const char*>(newline) - buffer);
        password->assign(buffer, strnlen(buffer, length));
    }
    ::explicit_bzero(buffer, sizeof buffer);
    return !password->empty();
}

} // namespace Pal::Console
