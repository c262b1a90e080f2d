/* A small 32-bit module for the relocation tests: code that reads data
   through absolute addresses, and a table of pointers.  Built with
   -nostdlib; the entry point is `entry`. */
static int counters[8] = {1, 2, 3, 4, 5, 6, 7, 8};
static const char banner[] = "TARVEX6 test module A";
int *counterPointers[4] = {&counters[0], &counters[2], &counters[5], &counters[7]};
const char *bannerPointer = banner;

int entry(void) {
  int sum = 0;
  for (int i = 0; i < 4; ++i) sum += *counterPointers[i];
  return sum + bannerPointer[0];
}
