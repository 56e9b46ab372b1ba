#include "app/cli/cli.h"

int main(int argc, char** argv) {
  return varno::RunCli(argc, argv);
}
