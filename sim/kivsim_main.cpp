// SPDX-License-Identifier: Apache-2.0
// The kivsim command: the simulated host's state folders and `kivsim run` (see kivsim_cli.h).
#include "kivsim_cli.h"

int main(int argc, char** argv) {
  return kivsim::cli::Main(argc, argv);
}
