/* A 32-bit module whose data spans more than one 4 KB page, so its base
   relocations come in several blocks.  Built with -nostdlib; the entry
   point is `entry`. */
struct Node {
  struct Node *next;
  const char *name;
  int value;
};

static char pad1[3000] = {1};
static struct Node nodes[4];
static char pad2[3000] = {2};
static const char *names[] = {"first", "second", "third", "fourth"};
struct Node nodeTable[3] = {
    {&nodeTable[1], "alpha", 1},
    {&nodeTable[2], "beta", 2},
    {0, "gamma", 3},
};
void *farPointers[2] = {pad1, pad2};

int entry(void) {
  int total = 0;
  for (int i = 0; i < 4; ++i) {
    nodes[i].name = names[i];
    nodes[i].value = i;
    total += nodes[i].value + nodes[i].name[0];
  }
  for (struct Node *n = &nodeTable[0]; n; n = n->next) total += n->value;
  return total + ((char *)farPointers[0])[0] + ((char *)farPointers[1])[0];
}
