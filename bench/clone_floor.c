/* The clone-and-exec floor: what starting an application costs a launcher
 * that starts it with vfork (clone with CLONE_VM | CLONE_VFORK: the child
 * shares the parent's memory until its exec, nothing is copied), execs it and
 * waits for it, with no file work at all. Linked statically, as the launcher
 * is, so that no dynamic loader runs. It runs argv[1] with no further
 * arguments and exits with its status. */

#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    char* arguments[] = {argv[1], NULL};
    pid_t child = vfork();
    if (child == -1) {
        return 2;
    }
    if (child == 0) {
        execv(argv[1], arguments);
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        return 2;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
