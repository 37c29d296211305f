/* The empty program whose start is timed: built once linking libzvconf.so
 * and once linking GLib alone, so that the difference is what loading the
 * library costs a program that links it.
 * SPDX-License-Identifier: MIT */
int main(void) { return 0; }
