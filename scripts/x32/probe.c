/* The smallest i386 Linux program: exits with status 0. If it runs, the
 * kernel runs 32-bit programs and Debian's own 32-bit Wine serves. */
void _start(void) {
  __asm__ volatile("movl $1, %eax\n\txorl %ebx, %ebx\n\tint $0x80");
}
