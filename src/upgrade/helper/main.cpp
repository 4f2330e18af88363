// The upgrade helper program; see upgrade_helper.h.
#include <string>
#include <vector>

#include "upgrade/helper/upgrade_helper.h"

int main(int argc, char** argv) {
    return talvoro::RunHelper(std::vector<std::string>(argv + 1, argv + argc));
}
