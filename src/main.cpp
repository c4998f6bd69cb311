// corvalen: the host's command line. Everything else lives in the library.
#include <cstdio>

int main() {
  std::puts("Corvalen Plus");
  return 0;
}
