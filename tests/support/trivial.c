/* Does nothing: memcheck.sh starts it under valgrind to learn whether
 * valgrind can start a program here at all.
 * SPDX-License-Identifier: MIT */
int main(void) { return 0; }
