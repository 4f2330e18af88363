// Run by the build on the configured update key: status 0 when it is usable.
#include "upgrade/public_key.h"

int main(int argc, char** argv) {
    return argc == 2 && talvoro::IsUsablePublicKey(argv[1]) ? 0 : 1;
}
