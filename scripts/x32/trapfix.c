/* Preloaded into every 32-bit Wine process of the i386 chroot. qemu-user
 * reports a segmentation fault with the trap number -1 in the signal's
 * context, which Wine reads as an illegal instruction (0xC000001D) instead of
 * an access violation (0xC0000005). This library puts its own handler in
 * front of the SIGSEGV handler Wine installs and, for a fault on a mapped or
 * unmapped page, sets the trap number to 14 (page fault) before Wine sees it.
 * Built for i386 with no C library headers (none exist on the host for i386). */

typedef void (*sa_handler3)(int, void *, void *);

/* struct sigaction of glibc on i386. */
struct i386_sigaction {
  void *handler;
  unsigned long mask[32];
  int flags;
  void *restorer;
};

enum {
  SIGNAL_SEGV = 11,
  SA_SIGINFO_FLAG = 4,
  SI_CODE_INDEX = 2,           /* siginfo_t: si_signo, si_errno, si_code */
  SEGV_MAPERR_CODE = 1,
  SEGV_ACCERR_CODE = 2,
  UCONTEXT_MCONTEXT_OFFSET = 20, /* ucontext_t: flags, link, 12-byte stack */
  MCONTEXT_TRAPNO_INDEX = 12,  /* gregs: gs fs es ds edi esi ebp esp ebx edx ecx eax trapno */
  TRAP_PAGE_FAULT = 14
};

extern void *dlsym(void *, const char *);
#define RTLD_NEXT_HANDLE ((void *)-1L)

static sa_handler3 wine_handler;

static void fix_trapno(int signal, void *info, void *context) {
  int *gregs = (int *)((char *)context + UCONTEXT_MCONTEXT_OFFSET);
  int code = ((int *)info)[SI_CODE_INDEX];
  if (signal == SIGNAL_SEGV && gregs[MCONTEXT_TRAPNO_INDEX] == -1 &&
      (code == SEGV_MAPERR_CODE || code == SEGV_ACCERR_CODE))
    gregs[MCONTEXT_TRAPNO_INDEX] = TRAP_PAGE_FAULT;
  wine_handler(signal, info, context);
}

int sigaction(int signal, const struct i386_sigaction *act, struct i386_sigaction *old) {
  static int (*real_sigaction)(int, const struct i386_sigaction *, struct i386_sigaction *);
  sa_handler3 previous = wine_handler;
  int result;
  if (!real_sigaction)
    real_sigaction = (int (*)(int, const struct i386_sigaction *, struct i386_sigaction *))
        dlsym(RTLD_NEXT_HANDLE, "sigaction");
  if (signal == SIGNAL_SEGV && act && (act->flags & SA_SIGINFO_FLAG) &&
      act->handler != (void *)fix_trapno && (unsigned long)act->handler > 1) {
    struct i386_sigaction wrapped = *act;
    wine_handler = (sa_handler3)act->handler;
    wrapped.handler = (void *)fix_trapno;
    result = real_sigaction(signal, &wrapped, old);
  } else {
    result = real_sigaction(signal, act, old);
  }
  if (signal == SIGNAL_SEGV && old && old->handler == (void *)fix_trapno)
    old->handler = (void *)previous;
  return result;
}
