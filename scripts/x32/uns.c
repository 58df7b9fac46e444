/* Runs a command as root of a new user + mount + pid namespace, with the
 * host's uids 0..65535 mapped to themselves: inside it the command may mount
 * a binfmt_misc of its own, so sending i386 programs to qemu-user changes
 * nothing on the machine. Every mount is private to the namespace.
 *   uns COMMAND [ARG...]
 * With ZEMVO_X32_PIDFILE set, the host's pid of the namespace's first
 * process (the command) is written there, so others can join it (nsenter).
 * The exit status is the command's (128 + signal when it was killed). */
#define _GNU_SOURCE
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

static int go[2];
static char **command;
static char child_stack[1 << 16];

static int child(void *unused) {
  char c;
  (void)unused;
  close(go[1]);
  if (read(go[0], &c, 1) != 1) return 111; /* the parent failed to map ids */
  if (mount(NULL, "/", NULL, MS_REC | MS_PRIVATE, NULL) != 0) { perror("uns: mount"); return 112; }
  execvp(command[0], command);
  perror("uns: execvp");
  return 127;
}

static void write_file(const char *path, const char *text) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || write(fd, text, strlen(text)) != (ssize_t)strlen(text)) { perror(path); exit(1); }
  close(fd);
}

int main(int argc, char **argv) {
  char path[64], text[32];
  const char *pidfile = getenv("ZEMVO_X32_PIDFILE");
  int status;
  pid_t pid;
  if (argc < 2) { fprintf(stderr, "usage: uns COMMAND [ARG...]\n"); return 2; }
  command = argv + 1;
  if (pipe(go) != 0) { perror("uns: pipe"); return 1; }
  pid = clone(child, child_stack + sizeof child_stack,
              CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWPID | SIGCHLD, NULL);
  if (pid < 0) { perror("uns: clone"); return 1; }
  snprintf(path, sizeof path, "/proc/%d/uid_map", (int)pid);
  write_file(path, "0 0 65536\n");
  snprintf(path, sizeof path, "/proc/%d/gid_map", (int)pid);
  write_file(path, "0 0 65536\n");
  if (pidfile && *pidfile) {
    snprintf(text, sizeof text, "%d\n", (int)pid);
    write_file(pidfile, text);
  }
  close(go[0]);
  if (write(go[1], "x", 1) != 1) return 1;
  close(go[1]);
  if (waitpid(pid, &status, 0) < 0) { perror("uns: waitpid"); return 1; }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
