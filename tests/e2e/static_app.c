/* The application of the empty-root test: a static program that needs no
   file of the system it runs on. It says "ready", waits for SIGINT, says
   "interrupted" and ends with status 3. */
#include <signal.h>
#include <string.h>
#include <unistd.h>

static volatile sig_atomic_t interrupted;

static void onInterrupt(int signalNumber) {
    (void)signalNumber;
    interrupted = 1;
}

static void say(const char* text) {
    (void)!write(STDOUT_FILENO, text, strlen(text));
}

int main(void) {
    sigset_t interrupt, waiting;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    /* Held back until sigsuspend, so that no SIGINT slips in between. */
    sigprocmask(SIG_BLOCK, &interrupt, &waiting);
    sigdelset(&waiting, SIGINT);
    signal(SIGINT, onInterrupt);
    say("ready\n");
    while (!interrupted) {
        sigsuspend(&waiting);
    }
    say("interrupted\n");
    return 3;
}
