/* The fork-and-exec floor: what starting an application costs a launcher that
 * forks, execs it and waits for it, with no file work at all. It runs argv[1]
 * with no further arguments and exits with its status. */

#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    pid_t child = fork();
    if (child == -1) {
        return 2;
    }
    if (child == 0) {
        char* arguments[] = {argv[1], NULL};
        execv(argv[1], arguments);
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        return 2;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
