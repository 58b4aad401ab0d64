/* measured RESULT_FILE COMMAND [ARGS...]
 *
 * Runs COMMAND and writes the resources used by it and by every process it
 * started to RESULT_FILE, one line: "<user s> <system s> <peak RSS KiB>
 * <exit status>". It is a child subreaper, so processes that detach from
 * the command's tree (the session processes of a daemon) are still waited
 * for and counted. The peak RSS is that of the largest single process of the
 * tree. SIGTERM, SIGINT and SIGHUP are passed on to COMMAND; the helper ends
 * when every process of the tree has ended, with COMMAND's exit status.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

static volatile pid_t command_pid;

static void pass_on(int signal_number)
{
    if (command_pid > 0)
        kill(command_pid, signal_number);
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: measured RESULT_FILE COMMAND [ARGS...]\n");
        return 2;
    }
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        perror("measured: PR_SET_CHILD_SUBREAPER");
        return 2;
    }
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = pass_on;
    sigaction(SIGTERM, &action, NULL);
    sigaction(SIGINT, &action, NULL);
    sigaction(SIGHUP, &action, NULL);

    const pid_t pid = fork();
    if (pid < 0) {
        perror("measured: fork");
        return 2;
    }
    if (pid == 0) {
        signal(SIGTERM, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
        execvp(argv[2], argv + 2);
        fprintf(stderr, "measured: cannot run %s: %s\n", argv[2], strerror(errno));
        _exit(127);
    }
    command_pid = pid;

    int exit_status = 0;
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(-1, &status, 0);
        if (ended < 0) {
            if (errno == EINTR)
                continue;
            break; /* ECHILD: the whole tree has ended */
        }
        if (ended == pid)
            exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    struct rusage usage;
    getrusage(RUSAGE_CHILDREN, &usage);
    FILE* out = fopen(argv[1], "w");
    if (out == NULL) {
        fprintf(stderr, "measured: cannot write %s: %s\n", argv[1], strerror(errno));
        return 2;
    }
    fprintf(out, "%.6f %.6f %ld %d\n", usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6,
            usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6, usage.ru_maxrss, exit_status);
    fclose(out);
    return exit_status;
}
